/*
 * Parses a small fixed language: a table name, an optional " where " condition of terms joined by
 * " and ", an optional " order by id desc", and statements of the form "delete * from <table>
 * where ...". One Parser walks the text with a single position. Each step returns a Result, so the
 * first failure carries an invalid-argument Status with its reason up to parseQuery or
 * parseDeleteStatement, and any text left over is rejected.
 */
#include "query.h"

#include <limits>

#include "date_time.h"

namespace jet {

namespace {

// The separators carry their spaces and are matched exactly, case included, so "t where id=1"
// parses but "t  where id=1" and "t WHERE id=1" do not.
constexpr std::string_view kWhere = " where ";
constexpr std::string_view kAnd = " and ";
constexpr std::string_view kOrderByIdDesc = " order by id desc";
constexpr std::string_view kDeleteFrom = "delete * from ";

Status reject(const std::string& why) {
    return Status::invalidArgument("query not understood: " + why);
}

// Bytes of 0x80 and above count as name characters, so UTF-8 names pass byte by byte without being
// decoded.
bool isNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           u >= 0x80;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    bool atEnd() const { return pos_ == s_.size(); }
    // The position advances only on a full match; substr stops at the end of the text, so a word
    // longer than what is left simply fails.
    bool accept(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    std::string rest() const { return std::string(s_.substr(pos_)); }

    Result<std::string> name(const char* what) {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && isNameChar(s_[pos_])) ++pos_;
        if (pos_ == start) return reject(std::string("expected a ") + what + " at \"" + rest() + "\"");
        return std::string(s_.substr(start, pos_ - start));
    }

    // term (" and " term)*, stopping before " order by id desc" or the end.
    Result<std::vector<Term>> condition() {
        std::vector<Term> terms;
        // There is always at least one term; the loop ends as soon as the text after a term is not
        // " and ", which leaves any " order by id desc" to the caller.
        while (true) {
            auto t = term();
            if (!t) return t.status();
            terms.push_back(std::move(*t));
            if (!accept(kAnd)) return terms;
        }
    }

private:
    Result<Term> term() {
        Term t;
        auto column = name("column name");
        if (!column) return column.status();
        t.column = std::move(*column);
        // The operator follows the column with no space, and only these four are accepted: "id>=5"
        // parses, while "id >= 5" and "id<5" are rejected.
        if (accept("<>")) {
            t.op = CompareOp::NotEqual;
        } else if (accept(">=")) {
            t.op = CompareOp::GreaterOrEqual;
        } else if (accept("<=")) {
            t.op = CompareOp::LessOrEqual;
        } else if (accept("=")) {
            t.op = CompareOp::Equal;
        } else {
            return reject("expected =, <>, >= or <= after " + t.column);
        }
        auto lit = literal();
        if (!lit) return lit.status();
        t.literal = std::move(*lit);
        // A literal must end the text or be followed by a space, so "id=5x" is rejected; the
        // callers check what follows the space.
        if (!atEnd() && s_[pos_] != ' ') return reject("unexpected text after a literal: \"" + rest() + "\"");
        return t;
    }

    Result<Literal> literal() {
        Literal lit;
        if (pos_ >= s_.size()) return reject("missing literal at the end");
        const char c = s_[pos_];
        if (c == '\'') return textLiteral();
        if (c == '#') return dateLiteral();
        if (accept("true") || accept("false")) {
            lit.kind = Literal::Kind::Boolean;
            lit.boolean = s_[pos_ - 2] == 'u';  // "true" ends in "ue", "false" in "se"
            return lit;
        }
        if (c == '-' || isDigit(c)) {
            const bool negative = c == '-';
            if (negative) ++pos_;
            const std::size_t start = pos_;
            std::uint64_t value = 0;
            while (pos_ < s_.size() && isDigit(s_[pos_])) {
                value = value * 10 + static_cast<std::uint64_t>(s_[pos_] - '0');
                // Digits accumulate in an unsigned value, and a running total above the largest
                // int64 value rejects the literal; a bare "-" with no digits fails the check
                // below.
                if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return reject("integer literal out of range");
                ++pos_;
            }
            if (pos_ == start) return reject("expected digits after '-'");
            lit.kind = Literal::Kind::Integer;
            lit.integer = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
            return lit;
        }
        return reject("expected a literal at \"" + rest() + "\"");
    }

    // A doubled apostrophe stands for one, so 'O''Brien' yields O'Brien; every other byte is
    // copied unchanged.
    Result<Literal> textLiteral() {
        Literal lit;
        lit.kind = Literal::Kind::Text;
        ++pos_;  // opening apostrophe
        while (true) {
            if (pos_ >= s_.size()) return reject("text literal without its closing apostrophe");
            const char c = s_[pos_++];
            if (c != '\'') {
                lit.text.push_back(c);
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '\'') {
                lit.text.push_back('\'');
                ++pos_;
                continue;
            }
            return lit;
        }
    }

    Result<int> number(std::size_t maxDigits) {
        const std::size_t start = pos_;
        int value = 0;
        while (pos_ < s_.size() && isDigit(s_[pos_]) && pos_ - start < maxDigits)
            value = value * 10 + (s_[pos_++] - '0');
        if (pos_ == start) return reject("malformed date literal");
        return value;
    }

    Result<Literal> dateLiteral() {
        ++pos_;  // '#'
        auto year = number(4);
        if (!year || !accept("-")) return reject("malformed date literal");
        auto month = number(2);
        if (!month || !accept("-")) return reject("malformed date literal");
        auto day = number(2);
        if (!day || !accept("#")) return reject("malformed date literal");
        // Two-digit years such as #24-01-05# are rejected here; civilToOle then rejects days that
        // do not exist, such as #2023-02-29#.
        if (*year < 100) return reject("date literal needs the year in full");
        const auto ole = civilToOle(*year, *month, *day);
        if (!ole) return reject("date literal names no calendar day");
        Literal lit;
        lit.kind = Literal::Kind::Date;
        lit.date = *ole;
        return lit;
    }

    // The parser holds a view of the caller's text, not a copy. Results copy what they keep, so
    // the parser must not outlive the string it reads.
    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

// "tbcust where yn=true order by id desc" gives table tbcust, the single term yn = true and
// descending order. Empty text fails because a table name needs at least one character.
Result<Query> parseQuery(std::string_view source) {
    Parser p(source);
    Query q;
    auto table = p.name("table name");
    if (!table) return table.status();
    q.table = std::move(*table);
    if (p.accept(kWhere)) {
        auto terms = p.condition();
        if (!terms) return terms.status();
        q.terms = std::move(*terms);
    }
    if (p.accept(kOrderByIdDesc)) q.descendingById = true;
    if (!p.atEnd()) return reject("unexpected text \"" + p.rest() + "\"");
    return q;
}

// The where condition is required and no order clause is taken, so " order by id desc" after the
// condition is rejected as unexpected text.
Result<DeleteStatement> parseDeleteStatement(std::string_view statement) {
    Parser p(statement);
    if (!p.accept(kDeleteFrom)) return reject("a statement must begin with \"delete * from \"");
    DeleteStatement d;
    auto table = p.name("table name");
    if (!table) return table.status();
    d.table = std::move(*table);
    if (!p.accept(kWhere)) return reject("a delete statement needs a where condition");
    auto terms = p.condition();
    if (!terms) return terms.status();
    d.terms = std::move(*terms);
    if (!p.atEnd()) return reject("unexpected text \"" + p.rest() + "\"");
    return d;
}

}  // namespace jet
