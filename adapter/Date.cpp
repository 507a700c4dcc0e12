/*
 * Moves a broken-down time between its page form, a C time record and the platform's date record.
 * fromJSON and toJson share one field-name table, so names and order match both ways; to_struct_tm
 * shifts year and month to the C record's origins.
 */
#include "Date.h"

#include "Utils.h"
#include "lib_exception.h"

#include <cstdint>

namespace {
const char* const kFields[] = {"year", "month", "day", "hour", "minute", "second"};
}

Date::Date(const struct tm& t)
    : year(t.tm_year + 1900), month(t.tm_mon + 1), day(t.tm_mday), hour(t.tm_hour), minute(t.tm_min), second(t.tm_sec)
{}

void Date::init(const _D& d)
{
    year = d.year;
    month = d.month;
    day = d.day;
    hour = d.hour;
    minute = d.minute;
    second = d.second;
}

Date Date::fromJSON(const Json::Value& object)
{
    Date d;
    // Pointers in the same order as kFields, so index i names and fills one field.
    int32_t* fields[] = {&d.year, &d.month, &d.day, &d.hour, &d.minute, &d.second};
    if (!object.isObject())
        return d;
    for (int i = 0; i < 6; ++i)
        if (object.isMember(kFields[i]))
            *fields[i] = Utils::pageInt32(object[kFields[i]]);
    return d;
}

struct tm Date::to_struct_tm() const
{
    // The record counts years from 1900 and months from 0: a field without such a form is no
    // valid argument.
    if (year < INT32_MIN + 1900 || month < INT32_MIN + 1)
        throw invalid_args();
    struct tm t
    {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

Json::Value Date::toJson() const
{
    const int32_t values[] = {year, month, day, hour, minute, second};
    Json::Value date(Json::objectValue);
    for (int i = 0; i < 6; ++i)
        date[kFields[i]] = values[i];
    Json::Value out(Json::objectValue);
    out["date"] = date;
    return out;
}
