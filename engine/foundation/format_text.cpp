/*
 * Expands a template by walking it once from left to right, copying plain characters and handing
 * each directive to a parser that takes its values from the argument list. Two cursors carry the
 * state, one in the template and one in the arguments, and an index or a "*" moves the second as
 * well. The work is done in UTF-16, so the UTF-8 versions convert on the way in and out, and width
 * and precision count UTF-16 units. The first misfit ends the run, and the variants that return a
 * text then give back the bare template.
 */
#include "engine/foundation/format_text.h"

#include <optional>

#include "engine/foundation/utf_text.h"

namespace vaz {

FormatArg::FormatArg(std::string_view text) : is_text_(true), text_(Utf8ToUtf16(text)) {}

uint64_t FormatArg::UnsignedValue() const {
  // Values are held sign-extended to 64 bits, so a 32-bit -1 is cut back to 32 bits here: %x shows
  // FFFFFFFF, not sixteen Fs.
  if (!wide_ && is_signed_) return static_cast<uint32_t>(value_);
  return static_cast<uint64_t>(value_);
}

namespace {

// Good for one Run: the cursors are not reset. It holds a view and a reference, so template and
// arguments must outlive it.
class Formatter {
 public:
  Formatter(std::u16string_view templ, const FormatArgs& args) : t_(templ), args_(args) {}

  bool Run(std::u16string& out) {
    out.clear();
    while (i_ < t_.size()) {
      const char16_t c = t_[i_++];
      if (c != u'%') {
        out.push_back(c);
        continue;
      }
      if (i_ >= t_.size()) return false;
      if (t_[i_] == u'%') {
        out.push_back(u'%');
        ++i_;
        continue;
      }
      if (!Directive(out)) return false;
    }
    return true;
  }

 private:
  // Reads digits or "*"; nullopt when neither is there, -1 on failure.
  std::optional<int64_t> Number() {
    if (i_ < t_.size() && t_[i_] == u'*') {
      ++i_;
      if (next_ >= args_.size() || args_[next_].IsText()) return -1;
      const int64_t v = args_[next_++].Value();
      // A negative argument counts as 0, because -1 is the failure signal of this method.
      return v < 0 ? 0 : v;
    }
    if (i_ >= t_.size() || t_[i_] < u'0' || t_[i_] > u'9') return std::nullopt;
    int64_t v = 0;
    while (i_ < t_.size() && t_[i_] >= u'0' && t_[i_] <= u'9') {
      // Once the value has nine digits, further ones are read over but not added, so it cannot
      // overflow: 1234567890123 gives 123456789.
      if (v < 100000000) v = v * 10 + (t_[i_] - u'0');
      ++i_;
    }
    return v;
  }

  bool Directive(std::u16string& out) {
    // Index.
    const size_t start = i_;
    const size_t next_at_start = next_;
    // A leading number may be an index or the width, and only a ":" after it tells. In "%5d" the 5
    // is read, no colon follows, and both cursors go back so that it is read again as the width;
    // the argument cursor too, as a "*" may have used one up.
    auto n = Number();
    if (n && *n < 0) return false;
    if (n && i_ < t_.size() && t_[i_] == u':') {
      // Indexes count from 0 and later directives go on from there: "%1:s %s" takes arguments 1
      // and 2. The range is checked when the argument is fetched.
      next_ = static_cast<size_t>(*n);
      ++i_;
    } else {
      i_ = start;
      next_ = next_at_start;
    }
    bool left = false;
    if (i_ < t_.size() && t_[i_] == u'-') {
      left = true;
      ++i_;
    }
    int64_t width = 0;
    if (auto w = Number()) {
      if (*w < 0) return false;
      width = *w;
    }
    std::optional<int64_t> precision;
    if (i_ < t_.size() && t_[i_] == u'.') {
      ++i_;
      auto p = Number();
      if (p && *p < 0) return false;
      // A dot without a number means precision 0, so "%.s" gives an empty text.
      precision = p.value_or(0);
    }
    if (i_ >= t_.size()) return false;
    const char16_t type = t_[i_++];
    if (next_ >= args_.size()) return false;
    const FormatArg& arg = args_[next_++];

    std::u16string field;
    switch (type) {
      case u'd':
      case u'D':
      case u'u':
      case u'U':
      case u'x':
      case u'X': {
        if (arg.IsText()) return false;
        bool negative = false;
        uint64_t magnitude;
        if (type == u'd' || type == u'D') {
          negative = arg.Value() < 0;
          // Negated as unsigned, because the smallest int64_t has no positive counterpart.
          magnitude = negative ? 0 - static_cast<uint64_t>(arg.Value()) : static_cast<uint64_t>(arg.Value());
        } else {
          magnitude = arg.UnsignedValue();
        }
        const unsigned base = (type == u'x' || type == u'X') ? 16 : 10;
        std::u16string digits;
        // Runs at least once, so that 0 gives "0".
        do {
          digits.insert(digits.begin(), u"0123456789ABCDEF"[magnitude % base]);
          magnitude /= base;
        } while (magnitude != 0);
        // For numbers the precision is the least count of digits, without the sign: -5 with "%.3d"
        // gives "-005".
        if (precision && static_cast<int64_t>(digits.size()) < *precision)
          digits.insert(0, static_cast<size_t>(*precision) - digits.size(), u'0');
        if (negative) field.push_back(u'-');
        field += digits;
        break;
      }
      case u's':
      case u'S':
        if (!arg.IsText()) return false;
        field = arg.Text();
        // For texts the precision is the greatest length.
        if (precision && static_cast<int64_t>(field.size()) > *precision)
          field.resize(static_cast<size_t>(*precision));
        break;
      default:
        return false;
    }
    // Width only pads, and never cuts: 42 with "%5d" gets three spaces in front, with "%-5d" three
    // behind.
    if (static_cast<int64_t>(field.size()) < width) {
      const size_t pad = static_cast<size_t>(width) - field.size();
      if (left)
        field.append(pad, u' ');
      else
        field.insert(0, pad, u' ');
    }
    out += field;
    return true;
  }

  std::u16string_view t_;
  const FormatArgs& args_;
  size_t i_ = 0;
  size_t next_ = 0;
};

}  // namespace

bool FormatText(std::u16string_view templ, const FormatArgs& args, std::u16string& out) {
  return Formatter(templ, args).Run(out);
}

bool FormatText(std::string_view templ, const FormatArgs& args, std::string& out) {
  std::u16string wide;
  if (!FormatText(Utf8ToUtf16(templ), args, wide)) return false;
  out = Utf16ToUtf8(wide);
  return true;
}

std::u16string FormatTextOrTemplate(std::u16string_view templ, const FormatArgs& args) {
  std::u16string out;
  if (!FormatText(templ, args, out)) return std::u16string(templ);
  return out;
}

std::string FormatTextOrTemplate(std::string_view templ, const FormatArgs& args) {
  std::string out;
  if (!FormatText(templ, args, out)) return std::string(templ);
  return out;
}

}  // namespace vaz
