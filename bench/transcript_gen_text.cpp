// The generator's text: JSON escaping and identifiers, the text pools tool
// results are cut from, and the requests typed by the collaborator.
#include "transcript_gen_internal.h"

#include <algorithm>

#include "transcript_gen_words.h"

namespace tavelin::bench::gen {

// ---------------------------------------------------------------------------
// JSON text.

void escape_into(std::string& out, std::string_view s) {
    // Copies stretches of ordinary bytes in one go instead of byte by byte. `run` marks the start
    // of what is not yet copied: for a"b the quote at index 1 flushes a, writes the escaped quote
    // and sets run to 2, and the final append adds b. `s` must not point into `out`, which may
    // reallocate.
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Without the unsigned cast, bytes of 0x80 and above could be negative and pass for
        // control characters. As it is, UTF-8 sequences are copied unchanged.
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
    }
    // Copies the tail, or the whole text when nothing needed escaping.
    out.append(s.data() + run, s.size() - run);
}

std::string escaped(std::string_view s) {
    std::string out;
    escape_into(out, s);
    return out;
}

// Appends to `out` and keeps what is already there, which lets callers build a line piece by piece
// in one buffer.
void quoted(std::string& out, std::string_view s) {
    out += '"';
    escape_into(out, s);
    out += '"';
}

void append_int(std::string& out, std::int64_t v) {
    // A 64-bit magnitude has at most 20 digits, so the buffer has room to spare; the sign never
    // goes into it.
    char buf[24];
    int n = 0;
    bool neg = v < 0;
    // Negating as unsigned keeps the lowest 64-bit value defined, where a plain -v would overflow.
    std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    // Digits come out last first, so -305 is stored as 5, 0, 3 and then read backwards after the
    // sign. The do loop runs at least once, so that zero is written as 0.
    do {
        buf[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg) out += '-';
    while (n) out += buf[--n];
}

namespace {

constexpr char k_b62[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Must hold exactly 64 characters, as append_b64 indexes it with six bits and no further check.
constexpr char k_b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void append_b62(std::string& out, rng& r, int n) {
    for (int i = 0; i < n; ++i) out += k_b62[r.below(62)];
}

// Takes ten characters from each 64-bit draw, six bits apiece, so 25 characters cost three draws
// instead of 25.
void append_b64(std::string& out, rng& r, std::int64_t n) {
    // `n` must not be negative: the cast would turn it into a huge size.
    out.reserve(out.size() + static_cast<std::size_t>(n));
    while (n > 0) {
        std::uint64_t x = r.next();
        for (int k = 0; k < 10 && n > 0; ++k, --n, x >>= 6) out += k_b64[x & 63];
    }
}

std::string make_uuid(rng& r) {
    static constexpr char hex[] = "0123456789abcdef";
    std::uint64_t a = r.next(), b = r.next();
    // Starts as 36 dashes; the loop skips the four separator positions, so the dashes there
    // remain.
    std::string u(36, '-');
    int k = 0;
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) continue;
        // The source is chosen by the count of digits written, not by the position: the first 16
        // digits use up `a`, the next 16 use up `b`.
        std::uint64_t& src = k < 16 ? a : b;
        u[static_cast<std::size_t>(i)] = hex[src & 15];
        src >>= 4;
        ++k;
    }
    // Overwrites a drawn digit with the version number of a random UUID.
    u[14] = '4';
    u[19] = hex[8 + (b & 3)];
    return u;
}

std::string make_hex(rng& r, int n) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) s += hex[r.below(16)];
    return s;
}

// ---------------------------------------------------------------------------
// Text pools.

std::string pool_line(rng& r) {
    // The result is raw text that can hold quotes, backslashes, escape characters and even a line
    // break, so it must be escaped before it enters JSON.
    std::string s;
    auto word = [&](const auto& list) { return std::string(r.pick(list)); };
    // Seven equal draws over six kinds of line: French prose takes two of them, and the default
    // case takes the value 6.
    switch (r.below(7)) {
        case 0:
        case 1: {  // prose
            int n = static_cast<int>(r.range(6, 18));
            for (int i = 0; i < n; ++i) {
                if (i) s += ' ';
                s += word(k_words_fr);
            }
            s += r.chance(5000) ? "." : " ;";
            if (r.chance(300)) s += " \xc2\xab voir annexe \xc2\xbb";
            break;
        }
        case 2: {  // code
            std::string a = word(k_idents), b = word(k_idents);
            switch (r.below(4)) {
                case 0: s = "    const " + a + " = " + b + ".reduce((s, it) => s + it." + a + ", 0);"; break;
                case 1: s = "def compute_" + a + "(" + b + ", tz=None):"; break;
                // One entry that spans two lines. Once escaped, its line break is just two more
                // characters of a single pool entry.
                case 2: s = "        if " + a + " is None or not " + b + ":\n            return []"; break;
                default: s = "    // " + word(k_words_en) + " " + word(k_words_en) + " \"" + a + "\" -> " + b;
            }
            break;
        }
        case 3: {  // log line, sometimes coloured
            s = "2025-03-";
            // Starting each part at 10 keeps it at two digits without padding: days run from 10 to
            // 27, hours from 10 to 21, minutes and seconds from 10 to 59.
            s += std::to_string(10 + r.below(18)) + " " + std::to_string(10 + r.below(12)) + ":" +
                 std::to_string(10 + r.below(50)) + ":" + std::to_string(10 + r.below(50));
            s += r.chance(1500) ? " \x1b[33mWARN\x1b[0m " : " INFO ";
            s += word(k_words_en) + ": " + std::to_string(r.below(5000)) + " lignes écrites dans " + word(k_docs);
            break;
        }
        case 4: {  // table row
            // Separated by semicolons, with a decimal comma in the amount and a date such as
            // 2025-03-17, where the month is always one digit after a zero.
            s = std::to_string(1000 + r.below(9000)) + ";" + std::string(r.pick(k_clients)) + ";" +
                std::to_string(r.below(100000)) + "," + std::to_string(10 + r.below(90)) + ";EUR;2025-0" +
                std::to_string(1 + r.below(9)) + "-1" + std::to_string(r.below(10));
            break;
        }
        case 5: {  // English prose
            int n = static_cast<int>(r.range(5, 14));
            for (int i = 0; i < n; ++i) {
                if (i) s += ' ';
                s += word(k_words_en);
            }
            break;
        }
        default:
            s = "C:\\Users\\lea\\Documents\\Ostrane\\" + std::string(r.pick(k_clients)) + "\\" +
                word(k_docs) + ":" + std::to_string(1 + r.below(400)) + ":  " + word(k_idents) + " = " +
                word(k_idents) + "(\"" + word(k_words_fr) + "\")";
    }
    return s;
}

namespace {

// Lines of file content, logs and tables, escaped once: tool results are cut
// from this pool so that megabytes of output cost a copy, not a formatting.
struct text_pool {
    // All entries back to back with no separator between them; only `starts` tells where one ends.
    std::string escaped;
    std::vector<std::uint32_t> starts;  // line offsets, then the end
    // One less than the number of offsets, because of the closing one. An empty `starts` would
    // wrap round to a huge count.
    std::size_t lines() const { return starts.size() - 1; }
};

const text_pool& filler_pool() {
    // Built on the first call and shared by all later ones, which get a reference to the same
    // constant object.
    static const text_pool pool = [] {
        text_pool p;
        // A fixed seed and a generator of its own: the pool does not depend on which session asks
        // first, and building it takes no draws from that session.
        rng r(0x7A5E11CAFEULL);
        for (int i = 0; i < 4000; ++i) {
            // Offsets are 32 bits wide, which is plenty for 4000 lines but sets a limit on
            // enlarging the pool.
            p.starts.push_back(static_cast<std::uint32_t>(p.escaped.size()));
            escape_into(p.escaped, pool_line(r));
        }
        // The closing offset lets append_filler compute the last entry's length like the others.
        p.starts.push_back(static_cast<std::uint32_t>(p.escaped.size()));
        return p;
    }();
    return pool;
}

}  // namespace

// Appends about n bytes of escaped multi-line text; `numbered` prefixes the
// lines the way file reads show them ("     12→").
void append_filler(std::string& out, rng& r, std::int64_t n, bool numbered) {
    const text_pool& p = filler_pool();
    // Starts at a random entry and then takes its neighbours in order, so one draw is enough for
    // any length.
    std::size_t i = r.below(p.lines());
    // A negative length counts as zero, and then nothing is appended.
    std::size_t target = out.size() + static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    out.reserve(target + 512);
    std::int64_t line_no = 1;
    // Whole entries only, so the text may run past the target by part of an entry, but an escape
    // sequence is never cut in two.
    while (out.size() < target) {
        if (numbered) {
            std::string num = std::to_string(line_no++);
            // Pads to six columns; a longer number is written in full.
            if (num.size() < 6) out.append(6 - num.size(), ' ');
            out += num;
            out += "\xe2\x86\x92";
        }
        out.append(p.escaped, p.starts[i], p.starts[i + 1] - p.starts[i]);
        // A backslash and the letter n, not a real line break, as the text already sits inside a
        // JSON string.
        out += "\\n";
        i = (i + 1) % p.lines();
    }
}

// ---------------------------------------------------------------------------
// Requests typed by the collaborator.

std::string fill_template(std::string_view tpl, rng& r) {
    std::string out;
    for (std::size_t i = 0; i < tpl.size(); ++i) {
        // Only a brace, one character and a closing brace count as a field. Any other brace is
        // copied as it is, and the length test keeps the look-ahead inside the template.
        if (tpl[i] == '{' && i + 2 < tpl.size() && tpl[i + 2] == '}') {
            // Letters other than c and d all give a number from 1 to 12, sometimes times 100: a
            // draw of 7 gives 7 or 700.
            char k = tpl[i + 1];
            if (k == 'c') out += r.pick(k_clients);
            else if (k == 'd') out += r.pick(k_docs);
            else out += std::to_string(r.range(1, 12) * (r.chance(3000) ? 100 : 1));
            // Skips two characters, and the loop's own step skips the third.
            i += 2;
        } else {
            out += tpl[i];
        }
    }
    return out;
}

// A block of pasted notes or a log, making a request of a few thousand characters.
std::string pasted_block(rng& r) {
    // Opens with a blank line so that it can be put straight after a request. The text is raw, and
    // the caller has to escape it.
    std::string s = "\n\n";
    int n = static_cast<int>(r.range(4, 45));
    for (int i = 0; i < n; ++i) s += "- " + pool_line(r) + "\n";
    return s;
}


}  // namespace tavelin::bench::gen
