// The table of system locales.
#include "engine/foundation/system_locales.h"

#include <algorithm>
#include <iterator>

namespace vaz {
namespace {

// Serves the Windows locale ids that a collation can name from one constant table kept in
// ascending id order. SystemLocales hands out a view of the whole table and FindSystemLocale
// searches it by halving, so both give access to static storage that stays valid for the whole
// run. A new row must go in at the place of its id: the search relies on the order and callers of
// the enumeration see it. The ICU name does not identify a row, as 1034 and 3082 both map to
// es_ES.
constexpr SystemLocale kLocales[] = {
    {1025, "ar_SA", u"Arabic", 1256},       {1026, "bg_BG", u"Bulgarian", 1251},
    {1027, "ca_ES", u"Catalan", 1252},      {1028, "zh_TW", u"Chinese", 950},
    {1029, "cs_CZ", u"Czech", 1250},        {1030, "da_DK", u"Danish", 1252},
    {1031, "de_DE", u"German", 1252},       {1032, "el_GR", u"Greek", 1253},
    {1033, "en_US", u"English", 1252},      {1034, "es_ES", u"Spanish", 1252},
    {1035, "fi_FI", u"Finnish", 1252},      {1036, "fr_FR", u"French", 1252},
    {1037, "he_IL", u"Hebrew", 1255},       {1038, "hu_HU", u"Hungarian", 1250},
    {1039, "is_IS", u"Icelandic", 1252},    {1040, "it_IT", u"Italian", 1252},
    {1041, "ja_JP", u"Japanese", 932},      {1042, "ko_KR", u"Korean", 949},
    {1043, "nl_NL", u"Dutch", 1252},        {1044, "nb_NO", u"Norwegian", 1252},
    {1045, "pl_PL", u"Polish", 1250},       {1046, "pt_BR", u"Portuguese", 1252},
    {1048, "ro_RO", u"Romanian", 1250},     {1049, "ru_RU", u"Russian", 1251},
    {1050, "hr_HR", u"Croatian", 1250},     {1051, "sk_SK", u"Slovak", 1250},
    {1052, "sq_AL", u"Albanian", 1250},     {1053, "sv_SE", u"Swedish", 1252},
    {1054, "th_TH", u"Thai", 874},          {1055, "tr_TR", u"Turkish", 1254},
    {1058, "uk_UA", u"Ukrainian", 1251},    {1060, "sl_SI", u"Slovenian", 1250},
    {1061, "et_EE", u"Estonian", 1257},     {1062, "lv_LV", u"Latvian", 1257},
    {1063, "lt_LT", u"Lithuanian", 1257},   {1066, "vi_VN", u"Vietnamese", 1258},
    {2052, "zh_CN", u"Chinese", 936},       {2055, "de_CH", u"German", 1252},
    {2057, "en_GB", u"English", 1252},      {2058, "es_MX", u"Spanish", 1252},
    {2060, "fr_BE", u"French", 1252},       {2064, "it_CH", u"Italian", 1252},
    {2067, "nl_BE", u"Dutch", 1252},        {2070, "pt_PT", u"Portuguese", 1252},
    {2074, "sr_Latn_RS", u"Serbian", 1250}, {3079, "de_AT", u"German", 1252},
    {3081, "en_AU", u"English", 1252},      {3082, "es_ES", u"Spanish", 1252},
    {3084, "fr_CA", u"French", 1252},       {3098, "sr_Cyrl_RS", u"Serbian", 1251},
    {4105, "en_CA", u"English", 1252},
};

}  // namespace

std::span<const SystemLocale> SystemLocales() { return kLocales; }

const SystemLocale* FindSystemLocale(int32_t id) {
  // Stops at the first row whose id is not below the sought one. For an unknown id that is a
  // neighbour: 1047 lands on the row of 1048.
  auto it = std::lower_bound(std::begin(kLocales), std::end(kLocales), id,
                             [](const SystemLocale& l, int32_t v) { return l.Id < v; });
  // The end test has to come first, since an id above 4105 leaves no row to look at.
  return it != std::end(kLocales) && it->Id == id ? &*it : nullptr;
}

}  // namespace vaz
