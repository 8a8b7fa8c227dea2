// The relation family of the engine interface: what a relation handle
// (an open relation of a session's catalog) reports of its definition, and
// the upkeep of its indexes.
//
// Every operation takes a relation handle and follows the dispatch of
// handle_dispatch.h with the relation kind: a relation of a valid local
// session that the relation list holds, or a relation of a remote session.
// A handle of neither kind gives -17, as does a relation that is no
// physical table for the operations that need one. Text outputs are cut at
// max_len characters.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/components/interface_records.h"

namespace vaz::components {

// The relation's name, with its extension when full_name.
int16_t VazRltnGetName(int16_t rltn_hdl, std::u16string& name, int32_t text_len, bool full_name);
int16_t VazRltnGetTableInfo(int16_t rltn_hdl, TVazTableInfo& table_info);
// The record count (0 when negative); -101 for an invalid handle.
int32_t VazRltnRecordCount(int16_t rltn_hdl);
// -102 when the relation refuses, -105 for an invalid handle.
int16_t VazRltnActivateEditLocks(int16_t rltn_hdl, bool value);
// Closes the relation with its relation tables and removes it; -51 while
// something still uses it.
int16_t VazRltnClose(int16_t rltn_hdl);
int16_t VazRltnRecalcAutoInc(int16_t rltn_hdl);
// The file name of the relation table behind the relation column
// field_name; 0.
int16_t VazRltnGetRelationTableName(int16_t rltn_hdl, const std::u16string& field_name, std::u16string& table_name,
                                    int32_t max_len);

// The names of the indexes that have a file, joined by ",".
int16_t VazRltnGetIndexNames(int16_t rltn_hdl, std::u16string& names, int32_t max_len);
// 2 for the primary index, 1 for a unique one, 0 otherwise; desc gets the
// index's specification. -16 for an unknown name, -32 for an index that
// cannot be opened.
int16_t VazRltnGetIndexDesc(int16_t rltn_hdl, const std::u16string& name, std::u16string& desc, int32_t max_len,
                            bool readable, bool include_len);
int16_t VazRltnGetRealIndexName(int16_t rltn_hdl, const std::u16string& index_name, std::u16string& real_name,
                                int32_t max_len);
// 0 or -18.
int16_t VazRltnCreateIndex(int16_t rltn_hdl, const std::u16string& name, const std::u16string& desc,
                           bool must_be_unique, int32_t capacity, TVazProgressFunc prog_fun);
// 0, -16 for an unknown name, -48 when the index cannot be removed.
int16_t VazRltnDeleteIndex(int16_t rltn_hdl, const std::u16string& name);
// Rebuilds one index, or with an empty name every index (and those of the
// relation tables); 0 or -100.
int16_t VazRltnRefreshIndex(int16_t rltn_hdl, const std::u16string& index_name, TVazProgressFunc prog_fun);

// Rebuilds the table to the new structure: the field specs whose No is
// above 0 take over the values of that old column; keys, checks and foreign
// keys replace the old ones (check texts converted to the new level's
// bracket style). 0, or -21 when it failed (tables below level 4 take no
// keys, checks or foreign keys; the last error names the table).
int16_t VazRltnRestructure(int16_t rltn_hdl, const TVazTableInfo& table_info, const std::u16string& new_key,
                           std::span<const TVazFieldSpec> fields, std::span<const TVazKeySpec> keys,
                           std::span<const TVazCheckSpec> checks,
                           std::span<const TVazIntegrityRuleSpec> integrity_rules, TVazProgressFunc prog_fun);

int16_t VazRltnGetCheckCount(int16_t rltn_hdl);
// index from 0; -16 outside the checks.
int16_t VazRltnGetCheckSpec(int16_t rltn_hdl, int16_t index, TVazCheckSpec& check_spec);
int16_t VazRltnGetIntegrityRuleCount(int16_t rltn_hdl);
// index from 1; -10 outside the rules.
int16_t VazRltnGetIntegrityRuleSpec(int16_t rltn_hdl, int16_t index, TVazIntegrityRuleSpec& rule_spec);

// ---- links between relations ---------------------------------------------------------------
// The relation handle of the relation's parent in the catalog's link model,
// with the columns of both sides of the link (an n:m link through a
// relation table names the relation column on one side and leaves the
// other empty); 0 without a parent (the texts untouched), -103 when a text
// is longer than its capacity.
int16_t VazRltnGetParentRltn(int16_t rltn_hdl, std::u16string& parent_fields, std::u16string& child_fields,
                             int32_t parent_max_len, int32_t child_max_len);
// Whether the relation hangs below master_rltn_hdl when that is the link
// model's root: 2 directly, 1 below another parent, else what
// VazRltnGetParentRltn answers. The model's root is left as it was found.
// -105 for an invalid handle.
int16_t VazRltnGetMasterLink(int16_t rltn_hdl, int16_t master_rltn_hdl, std::u16string& parent_index_desc,
                             std::u16string& child_index_desc, int32_t parent_max_len, int32_t child_max_len);

// ---- full-text indexes (physical tables; numbered from 1) ---------------------------------
int16_t VazRltnGetFullTextIndexCount(int16_t rltn_hdl);
// -16 outside 1 .. count, -32 when the index cannot be opened.
int16_t VazRltnGetFulltextIndexSpec(int16_t rltn_hdl, int16_t index_no, TVazFullTextIndexSpec& spec);
// Builds the keyword and relation tables of a relation column (an old-style
// full-text index) and reports the sizes and the records read into the
// definition; the table handles on the keyword table move to their first
// record. 0, -17 for a keyword table that is not open, -10 for a relation
// column that does not relate to it (the last error names it).
int16_t VazRltnCreateFullTextIndex(int16_t rltn_hdl, TVazFullTextDefinition& definition, TVazProgressFunc progress);
// Creates and fills a full-text index over `fields` (names separated by
// ","); 0, -18 when it failed, -32 when it does not open.
int16_t VazRltnCreateFullTextIndex2(int16_t rltn_hdl, const std::u16string& name, const std::u16string& fields,
                                    const std::u16string& dictionary, const std::u16string& separators,
                                    TVazProgressFunc2 progress_func, void* progress_param);
// Rebuilds the index from every record; -16 for an unknown name.
int16_t VazRltnRefreshFullTextIndex(int16_t rltn_hdl, const std::u16string& index_name,
                                    TVazProgressFunc2 progress_func, void* progress_param);
// -16 for an unknown name, -48 when the index cannot be removed.
int16_t VazRltnDeleteFulltextIndex(int16_t rltn_hdl, const std::u16string& index_name);
// The keyword tables of the relation columns, each name followed by a zero
// unit, the list by one more; a longer list is cut at max_len units, the
// last of them zero.
int16_t VazRltnFullTextIndexGetIndexNames(int16_t rltn_hdl, std::u16string& names, int32_t max_len);
// The relation columns whose keyword table is the relation index_hdl, each
// name followed by a zero unit, cut at max_len units.
int16_t VazRltnFullTextIndexGetRelationNames(int16_t rltn_hdl, int16_t index_hdl, std::u16string& names,
                                             int32_t max_len);

}  // namespace vaz::components
