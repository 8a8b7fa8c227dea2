// The engine interface's export and import: records of a table handle go
// into an external table (a delimited text, dBase or XML file, or a new table
// of the same database), or come from one into the handle's table.
//
// Every export walks the cursor's view in its order and writes the rows that
// satisfy the condition (every row without one): the number written, or -204
// with the reason as the session's last error and the position text
// "Erfolgreich exportiert: <n>". A break asked by the progress function ends
// it with message 114 and the number written.
//
// Every import reads the external table from its start and writes each row
// into the handle's table as the mode says; rows whose values do not convert
// are counted in `problem_count` and left out. The number written, -205 after
// a break (message 114) or an error (the position text "Erfolgreich
// importiert: <n>, Feld: <last value read>"), or the code of a failure before
// the first row.
//
// `columns` of an export gives for each cursor column its position (from 1)
// in the external table, 0 or less for none; of an import, for each column of
// the target table the position (from 1) of its source column, 0 for none.
// Only local handles: a remote one answers -107 (the export into a database
// table goes to the server).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/components/external_table.h"
#include "engine/components/interface_records.h"

namespace vaz::components {

// How an import (and a batch move) treats the target's records.
enum TVazBatchMode : int16_t { tbmAppend = 0, tbmUpdate = 1, tbmAppendUpdate = 2, tbmCopy = 3, tbmDelete = 4 };

int32_t VazTableExportToVaz(int16_t table_hdl, const std::u16string& path_name, std::span<const int16_t> target_columns,
                            const std::u16string& condition, TVazProgressFunc prog_fun);
int32_t VazTableExportToText(int16_t table_hdl, const std::u16string& file_name, char quote, char separator,
                             bool column_row, TVazCharSet char_set, std::span<const int16_t> columns,
                             const std::u16string& condition, TVazProgressFunc prog_fun);
int32_t VazTableExportToDBase(int16_t table_hdl, const std::u16string& file_name, TVazCharSet char_set,
                              std::span<const int16_t> columns, const std::u16string& condition,
                              TVazProgressFunc prog_fun);
int32_t VazTableExportToXml(int16_t table_hdl, const std::u16string& file_name, std::span<const int16_t> columns,
                            const std::u16string& condition, TVazProgressFunc prog_fun);

// `key` is the source table's key; the unnamed arguments have no meaning
// for a local handle.
int32_t VazTableImportFromVaz(int16_t table_hdl, const std::u16string& source_name, const std::u16string& key,
                              int32_t /*unused*/, int16_t mode, std::span<const int16_t> columns,
                              const std::u16string& condition, bool /*unused*/, bool keep_record_ids,
                              TVazProgressFunc prog_fun, int32_t& problem_count);
int32_t VazTableImportFromText(int16_t table_hdl, const std::u16string& file_name, int16_t mode, char quote,
                               char separator, bool column_row, TVazCharSet char_set,
                               std::span<const int16_t> columns, const std::u16string& condition, bool /*unused*/,
                               bool keep_record_ids, TVazProgressFunc prog_fun, int32_t& problem_count);
int32_t VazTableImportFromDBase(int16_t table_hdl, const std::u16string& file_name, int16_t mode,
                                TVazCharSet char_set, std::span<const int16_t> columns,
                                const std::u16string& condition, bool /*unused*/, bool keep_record_ids,
                                TVazProgressFunc prog_fun, int32_t& problem_count);

}  // namespace vaz::components
