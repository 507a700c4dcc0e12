#ifndef PMARKEDSEQUENCE_H
#define PMARKEDSEQUENCE_H

#include <memory>
#include <string>
#include <vector>

// A half-open range of a marked text with its kind: 1 for delimiter characters or an
// occurrence of the delimiter, 0 for any other run. Copies share one record.
template <class T, class Iter>
class PSequenceMark
{
public:
    PSequenceMark() : d(std::make_shared<PSequenceMarkPrivate>()) {}
    PSequenceMark(Iter begin, Iter end, int kind)
        : d(std::make_shared<PSequenceMarkPrivate>(PSequenceMarkPrivate{begin, end, kind}))
    {
    }

    Iter begin() const { return d->begin; }
    Iter end() const { return d->end; }
    int kind() const { return d->kind; }
    bool isEmpty() const { return d->begin == d->end; }
    std::size_t size() const { return static_cast<std::size_t>(d->end - d->begin); }

private:
    struct PSequenceMarkPrivate {
        Iter begin = Iter();
        Iter end = Iter();
        int kind = 0;
    };
    std::shared_ptr<PSequenceMarkPrivate> d;
};

// A text (owned by the caller, kept alive while the sequence is used) with an ordered
// list of marks. Copies share one record.
template <class T, class Iter>
class PMarkedSequence
{
public:
    typedef PSequenceMark<T, Iter> Mark;

    explicit PMarkedSequence(Iter start = Iter()) : d(std::make_shared<PMarkedSequencePrivate>())
    {
        d->start = start;
    }

    Iter start() const { return d->start; }
    const std::vector<Mark>& marks() const { return d->marks; }

    const Mark& firstMark() const { return d->marks.empty() ? d->emptyMark : d->marks.front(); }
    const Mark& lastMark() const { return d->marks.empty() ? d->emptyMark : d->marks.back(); }
    // The mark after position i, or the empty mark after the last one.
    const Mark& markAfter(std::size_t i) const
    {
        return i + 1 < d->marks.size() ? d->marks[i + 1] : d->emptyMark;
    }

    void addMark(Iter begin, Iter end, int kind)
    {
        if (d->start == Iter())
            return;
        d->marks.emplace_back(begin, end, kind);
    }

private:
    struct PMarkedSequencePrivate {
        Iter start = Iter();
        std::vector<Mark> marks;
        Mark emptyMark;
    };
    std::shared_ptr<PMarkedSequencePrivate> d;
};

typedef PMarkedSequence<char, char const*> PMarkedText;

// Marks the delimiters in a text. With mode bit 0 set, or a one-byte delimiter, the
// delimiter bytes form a set and every run of them is one delimiter mark; otherwise
// whole, non-overlapping occurrences of the delimiter are marked, the leftmost first.
PMarkedText markSequenceBy(const char* data, unsigned long length, const char* delimiter,
                           unsigned long delimiterLength, int mode);

// The data parts of a marked text, in text order: every run followed by a delimiter that
// begins with the prefix (which is removed); the whole text when the suffix is empty.
// Output data type 1 sends each part as Base64.
std::vector<std::string> prepareDataForSend(const PMarkedText& sequence, const std::string& prefix,
                                            const std::string& suffix, int outputDataType);

// Marks the text by the suffix (CR LF as a set of characters, any other suffix as a whole)
// and prepares the parts as above.
std::vector<std::string> prepareDataForSend(const std::string& text, const std::string& prefix,
                                            const std::string& suffix, int outputDataType);

#endif
