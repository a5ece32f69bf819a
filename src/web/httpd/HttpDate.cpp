#include "web/httpd/HttpDate.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

// A scanner for the four date forms with the rules of scanf's %d, %3s, %*3s,
// literal characters and white space, but without its undefined overflow: a
// number out of int range does not match.
class DateScanner {
public:
    explicit DateScanner(const char* text) : p_(text) {}

    bool number(int& value) {
        skipSpace();
        const char* q = p_;
        bool negative = false;
        if (*q == '+' || *q == '-') {
            negative = *q == '-';
            ++q;
        }
        if (!std::isdigit(static_cast<unsigned char>(*q))) {
            return false;
        }
        long long result = 0;
        while (std::isdigit(static_cast<unsigned char>(*q))) {
            result = result * 10 + (*q - '0');
            if (result > static_cast<long long>(INT_MAX) + 1) {
                return false;
            }
            ++q;
        }
        result = negative ? -result : result;
        if (result > INT_MAX || result < INT_MIN) {
            return false;
        }
        value = static_cast<int>(result);
        p_ = q;
        return true;
    }

    // Up to three characters that are not white space.
    bool word(char (&out)[4]) {
        skipSpace();
        int n = 0;
        while (n < 3 && *p_ != '\0' && !std::isspace(static_cast<unsigned char>(*p_))) {
            out[n++] = *p_++;
        }
        out[n] = '\0';
        return n > 0;
    }

    // A literal character of the form; a blank in the form matches any white space.
    bool literal(char c) {
        if (c == ' ') {
            skipSpace();
            return true;
        }
        if (*p_ != c) {
            return false;
        }
        ++p_;
        return true;
    }

private:
    void skipSpace() {
        while (*p_ != '\0' && std::isspace(static_cast<unsigned char>(*p_))) {
            ++p_;
        }
    }

    const char* p_;
};

struct DateFields {
    int day = 0;
    char month[4] = {};
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// `form` spells the fields: d day, m month, y year, h hour, n minute, s second,
// w a skipped word; every other character is a literal.
bool scanDate(const char* text, const char* form, DateFields& fields) {
    DateScanner scanner(text);
    for (const char* f = form; *f != '\0'; ++f) {
        char skipped[4];
        bool ok = true;
        switch (*f) {
        case 'd':
            ok = scanner.number(fields.day);
            break;
        case 'm':
            ok = scanner.word(fields.month);
            break;
        case 'y':
            ok = scanner.number(fields.year);
            break;
        case 'h':
            ok = scanner.number(fields.hour);
            break;
        case 'n':
            ok = scanner.number(fields.minute);
            break;
        case 's':
            ok = scanner.number(fields.second);
            break;
        case 'w':
            ok = scanner.word(skipped);
            break;
        default:
            ok = scanner.literal(*f);
            break;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

int monthIndex(const char* name) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (std::strcmp(name, months[i]) == 0) {
            return i;
        }
    }
    return -1;
}

bool isLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Leap days in the years from 1 up to and including `year`.
int64_t leapDaysThrough(int64_t year) {
    return year / 4 - year / 100 + year / 400;
}

}  // namespace

int64_t parseHttpDate(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    static const char* const forms[] = {"d/m/y h:n:s", "d m y h:n:s", "w, d m y h:n:s", "d-m-y h:n:s"};
    DateFields fields;
    bool matched = false;
    for (const char* form : forms) {
        fields = DateFields();
        if (scanDate(text, form, fields)) {
            matched = true;
            break;
        }
    }
    const int month = matched ? monthIndex(fields.month) : -1;
    if (month < 0 || fields.year <= 1970) {
        return 0;
    }
    static const int daysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int64_t year = fields.year;
    int64_t days = (year - 1970) * 365 + (leapDaysThrough(year - 1) - leapDaysThrough(1969));
    days += daysBeforeMonth[month];
    if (month > 1 && isLeapYear(year)) {
        days += 1;
    }
    days += fields.day - 1;
    return days * 86400 + int64_t{fields.hour} * 3600 + int64_t{fields.minute} * 60 + fields.second;
}
