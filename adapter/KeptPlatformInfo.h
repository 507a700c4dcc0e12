#pragma once
// The platform information records a host hands its component. The component may keep a record
// and its texts and read them on any of its threads while the page's next answer brings other
// texts: a record once handed out is never changed or freed until its host ends. Each distinct
// pair of answers is kept once, so a page that keeps switching between a few answers costs no
// more memory; only an answer never seen before adds a record.
//
// Info is the record (version text, user-agent text, application type); Text owns one text in
// the form the record points to, built from its UTF-16 form, and answers it with get().

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

template <class Info, class Text>
class KeptPlatformInfo
{
public:
    using Type = decltype(Info::Application);

    explicit KeptPlatformInfo(Type type) : m_type(type) { keep(std::u16string(), std::u16string()); }
    KeptPlatformInfo(const KeptPlatformInfo&) = delete;
    KeptPlatformInfo& operator=(const KeptPlatformInfo&) = delete;

    // The record of these answers, which becomes the last one.
    Info* keep(const std::u16string& version, const std::u16string& userAgent)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_records.find(Key(version, userAgent));
        if (found == m_records.end())
            found = m_records
                        .emplace(std::piecewise_construct, std::forward_as_tuple(version, userAgent),
                                 std::forward_as_tuple(version, userAgent, m_type))
                        .first;
        Info* info = &found->second.info;
        m_last.store(info);
        return info;
    }
    // The record of the last answers; that of empty texts before any.
    Info* last() const { return m_last.load(); }

private:
    using Key = std::pair<std::u16string, std::u16string>;
    struct Record
    {
        Record(const std::u16string& version, const std::u16string& userAgent, Type type)
            : versionText(version), userAgentText(userAgent), info{versionText.get(), userAgentText.get(), type}
        {}
        Record(const Record&) = delete;
        Record& operator=(const Record&) = delete;

        Text versionText;
        Text userAgentText;
        Info info;
    };

    const Type m_type;
    std::mutex m_mutex;
    // Nodes never move: the records' addresses hold.
    std::map<Key, Record> m_records;
    std::atomic<Info*> m_last{nullptr};
};
