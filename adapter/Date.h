#pragma once
// A broken-down time as the page sees it: {"date": {"year", "month", "day", "hour",
// "minute", "second"}} with the full year and months from 1.

#include <json/value.h>

#include <cstdint>
#include <ctime>

struct _D
{
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};

class Date
{
public:
    Date() = default;
    explicit Date(const _D& d) { init(d); }
    explicit Date(const struct tm& t);
    virtual Json::Value toJson() const;
    virtual ~Date() = default;

    static Date* create(const _D& d) { return new Date(d); }
    void init(const _D& d);
    // Reads the members present; missing ones stay 0. A member the record cannot hold as a
    // 32-bit integer is invalid_args; the values themselves are not range-checked.
    static Date fromJSON(const Json::Value& object);
    // invalid_args when the year or month has no form in the record.
    struct tm to_struct_tm() const;

    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};
