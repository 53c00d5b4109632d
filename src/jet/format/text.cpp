#include "jet/format/text.h"

#include "jet/format/format.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <string>

namespace jet {

namespace {

// Writes `cp` as UTF-8 at `p` (room for four bytes); returns the end. A
// surrogate or a number past Unicode's last is written as U+FFFD.
char* putUtf8(char* p, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return p;
}

} // namespace

void appendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, std::size_t(putUtf8(bytes, cp) - bytes));
}

// `at` must be below text.size(). Every failure moves it one byte only, so the caller makes
// progress and a good character right after a bad byte is still found.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // C0 and C1 could only start overlong forms, F5 and above values past
    // U+10FFFF.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || text.size() - at < length) {
        ++at;
        return std::nullopt;
    }
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // Length 2 needs no test, as leads below C2 are already refused. E0 80 80 decodes to 0 and is
    // caught here.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++at;
        return std::nullopt;
    }
    at += length;
    return cp;
}

void appendUtf16le(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t units = bytes.size() / 2;
    // A unit makes three bytes of UTF-8 at most (a pair of them four), so
    // the room is made once and the text written in place: memos of
    // thousands of characters in other scripts are most of what an export
    // of such a table decodes.
    const std::size_t start = out.size();
    out.resize(start + 3 * units);
    char* const first = out.data();
    char* p = first + start;
    const std::uint8_t* in = bytes.data();
    std::size_t i = 0;
    while (i < units) {
        char32_t u = static_cast<char32_t>(in[2 * i] | (in[2 * i + 1] << 8));
        ++i;
        if (u < 0x80) {
            *p++ = static_cast<char>(u);
        } else if (u < 0x800) {
            // Greek, Cyrillic, Hebrew, Arabic and accented Latin.
            p[0] = static_cast<char>(0xC0 | (u >> 6));
            p[1] = static_cast<char>(0x80 | (u & 0x3F));
            p += 2;
        } else if (u < 0xD800 || u > 0xDFFF) {
            p[0] = static_cast<char>(0xE0 | (u >> 12));
            p[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            p[2] = static_cast<char>(0x80 | (u & 0x3F));
            p += 3;
        } else {
            if (u <= 0xDBFF && i < units) {
                const char32_t low = static_cast<char32_t>(in[2 * i] | (in[2 * i + 1] << 8));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            p = putUtf8(p, u);
        }
    }
    out.resize(std::size_t(p - first));
}

namespace {

// How many bytes from `p` on are plain ASCII (neither zero nor above 0x7F),
// eight at a time: a byte stops the run when it, or it less one, has its top
// bit set, and a run's earlier bytes borrow nothing from a later one.
std::size_t asciiRun(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    // The lowest set bit belongs to the earliest byte only in little-endian order; other machines
    // use the byte loop alone.
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101;
        constexpr std::uint64_t tops = 0x8080808080808080;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t v = 0;
            std::memcpy(&v, p + i, 8);
            // The `| v` is needed for 0x80, which less one is 0x7F and has no top bit. A lowest
            // stop bit of 23 means byte 2 ended the run.
            if (const std::uint64_t stop = ((v - ones) | v) & tops; stop != 0)
                return i + std::size_t(std::countr_zero(stop)) / 8;
        }
    }
    while (i < n && p[i] != 0 && p[i] < 0x80)
        ++i;
    return i;
}

} // namespace

void appendJet4Text(std::string& out, std::span<const std::uint8_t> bytes) {
    // A value of just the two mark bytes holds no compressed text: it is read
    // as the UTF-16 character those bytes make.
    if (bytes.size() <= 2 || bytes[0] != format::kCompressedTextMark[0] ||
        bytes[1] != format::kCompressedTextMark[1]) {
        appendUtf16le(out, bytes);
        return;
    }
    // A zero byte at a character boundary switches between one byte a
    // character (high byte zero) and plain UTF-16LE.
    bool compressed = true;
    std::size_t i = 2;
    while (i < bytes.size()) {
        if (bytes[i] == 0) {
            compressed = !compressed;
            ++i;
        } else if (compressed) {
            // Most names and codes are plain ASCII: copy such a run whole.
            if (const std::size_t run = asciiRun(bytes.data() + i, bytes.size() - i); run > 0) {
                out.append(reinterpret_cast<const char*>(bytes.data() + i), run);
                i += run;
                continue;
            }
            // Only bytes from 0x80 up get here, and each stands for the code point of the same
            // value.
            appendUtf8(out, bytes[i]);
            ++i;
        } else {
            if (i + 1 >= bytes.size())
                break;
            const std::size_t start = i;
            // Steps by whole units and tests only the low byte, so the zero high byte in 41 00
            // does not switch modes. Passing on the run in one piece keeps surrogate pairs
            // together.
            while (i + 1 < bytes.size() && bytes[i] != 0)
                i += 2;
            appendUtf16le(out, bytes.subspan(start, i - start));
        }
    }
}

// An iconv handle carries conversion state, so the mutex must be held while it is used.
struct CodePage::Converter {
    std::mutex mutex;
    iconv_t handle;
};

namespace {

// Windows-1252's characters in 0x80-0x9F; zero marks a byte the code page
// leaves undefined.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code pages where a character may take two bytes, which a table of single bytes cannot hold.
bool isDoubleByte(std::uint16_t cp) {
    return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361;
}

} // namespace

char32_t cp1252ToUnicode(std::uint8_t byte) {
    // Undefined bytes map to themselves: 0x81 becomes U+0081, and cp1252FromUnicode turns it back
    // into 0x81.
    if (byte < 0x80 || byte >= 0xA0 || kCp1252High[byte - 0x80] == 0)
        return byte;
    return kCp1252High[byte - 0x80];
}

int cp1252FromUnicode(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (unsigned b = 0x80; b < 0xA0; ++b)
        if (cp1252ToUnicode(static_cast<std::uint8_t>(b)) == c)
            return static_cast<int>(b);
    // The code page has no byte for this character.
    return -1;
}

CodePage::CodePage(std::uint16_t codePage) : codePage_(codePage) {
    auto setCp1252 = [this] {
        // Also reached as the fallback, so codePage_ then names the page really used, not the one
        // asked for.
        codePage_ = 1252;
        for (unsigned b = 0; b < 256; ++b) {
            std::string s;
            appendUtf8(s, cp1252ToUnicode(static_cast<std::uint8_t>(b)));
            table_[b].length = static_cast<std::uint8_t>(s.size());
            std::copy(s.begin(), s.end(), table_[b].utf8.begin());
        }
    };
    if (codePage == 1252 || codePage == 0) {
        setCp1252();
        return;
    }
    const std::string name = "CP" + std::to_string(codePage);
    iconv_t h = iconv_open("UTF-8", name.c_str());
    if (h == reinterpret_cast<iconv_t>(-1)) {
        setCp1252();
        return;
    }
    if (isDoubleByte(codePage)) {
        multiByte_ = true;
        // The handle stays open for append and is closed by the destructor; the single-byte path
        // closes its own below.
        converter_ = std::make_unique<Converter>();
        converter_->handle = h;
        return;
    }
    for (unsigned b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char buf[8];
        char* inPtr = &in;
        std::size_t inLeft = 1;
        char* outPtr = buf;
        std::size_t outLeft = sizeof buf;
        // Resets the state, so that a byte that failed cannot affect the next.
        iconv(h, nullptr, nullptr, nullptr, nullptr);
        std::string s;
        // A byte that cannot stand alone, or that makes more than three bytes of UTF-8, is stored
        // as U+FFFD.
        if (iconv(h, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
            outPtr - buf > 3)
            appendUtf8(s, 0xFFFD);
        else
            s.assign(buf, static_cast<std::size_t>(outPtr - buf));
        table_[b].length = static_cast<std::uint8_t>(s.size());
        std::copy(s.begin(), s.end(), table_[b].utf8.begin());
    }
    iconv_close(h);
}

CodePage::~CodePage() {
    if (converter_)
        iconv_close(converter_->handle);
}

void CodePage::append(std::string& out, std::span<const std::uint8_t> bytes) const {
    if (!multiByte_) {
        for (std::uint8_t b : bytes) {
            if (b < 0x80) {
                out.push_back(static_cast<char>(b));
            } else {
                const Mapping& m = table_[b];
                out.append(m.utf8.data(), m.length);
            }
        }
        return;
    }
    // append is const but changes the shared handle's state, so calls from several threads must
    // take turns.
    std::lock_guard lock(converter_->mutex);
    iconv(converter_->handle, nullptr, nullptr, nullptr, nullptr);
    // iconv takes a non-const pointer but does not write to its input.
    char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes.data()));
    std::size_t inLeft = bytes.size();
    char buf[256];
    while (inLeft > 0) {
        char* outPtr = buf;
        std::size_t outLeft = sizeof buf;
        const std::size_t r = iconv(converter_->handle, &in, &inLeft, &outPtr, &outLeft);
        out.append(buf, static_cast<std::size_t>(outPtr - buf));
        // E2BIG only means that buf is full: its contents are already appended, and the next pass
        // continues from `in`.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: show a replacement and go on.
            appendUtf8(out, 0xFFFD);
            // Skipping one byte guarantees progress. The reset keeps the broken sequence from
            // affecting what follows.
            ++in;
            --inLeft;
            iconv(converter_->handle, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

} // namespace jet
