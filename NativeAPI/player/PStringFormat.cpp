// PString::arg and PString::format live apart from PString because they need
// PVariant, which is itself built on PString.

#include "PString.h"
#include "PVariant.h"

namespace {

// The tokens: "%%" is 0, "%1" to "%9" are 1 to 9. A constant table, so it is ready
// before any static initialiser of another unit can format.
constexpr char16_t kOpener = u'%';
constexpr struct {
    char16_t second;
    int number;
} kTokens[] = {
    {u'%', 0}, {u'1', 1}, {u'2', 2}, {u'3', 3}, {u'4', 4},
    {u'5', 5}, {u'6', 6}, {u'7', 7}, {u'8', 8}, {u'9', 9},
};

int tokenNumber(char16_t second)
{
    for (auto const& t : kTokens)
        if (t.second == second)
            return t.number;
    return -1;
}

} // namespace

PString PString::arg(const PVariant& value, const FormaterOptions& options)
{
    return format(std::vector<PVariant>{value}, options);
}

PString PString::format(const std::vector<PVariant>& values, const FormaterOptions&)
{
    if (values.empty())
        return *this;

    std::vector<std::u16string> texts;
    texts.reserve(values.size());
    for (auto const& v : values)
        texts.push_back(v.toPString().toInternalString());

    // One pass; replacement texts go straight to the output and are never scanned.
    const std::u16string& in = str();
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t p = 0; p < in.size(); ++p) {
        if (in[p] == kOpener && p + 1 < in.size()) {
            int n = tokenNumber(in[p + 1]);
            if (n == 0) {
                out += kOpener;
                ++p;
                continue;
            }
            if (n > 0 && static_cast<std::size_t>(n) <= texts.size()) {
                out += texts[n - 1];
                ++p;
                continue;
            }
        }
        out += in[p];
    }
    return PString(std::move(out));
}
