#pragma once

#include <QList>
#include <QPointF>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace core {

namespace detail {
struct SampleBlockHeader;
}

// A reference-counted array the series of one station (or of one line) share. Written while a
// line is assembled, read-only once a SampleList refers to it.
template <typename T>
class SampleBlock {
public:
    SampleBlock() noexcept = default;
    explicit SampleBlock(qsizetype capacity);
    SampleBlock(const SampleBlock& other) noexcept;
    SampleBlock& operator=(const SampleBlock& other) noexcept;
    ~SampleBlock();

    T* data() noexcept;
    const T* data() const noexcept;
    qsizetype capacity() const noexcept;
    // Heap the block takes as glibc rounds it, for budget accounting.
    std::size_t heapBytes() const noexcept;

private:
    friend class SampleList;
    detail::SampleBlockHeader* h_ = nullptr;
};

using SampleValueBlock = SampleBlock<float>;
using SamplePointBlock = SampleBlock<QPointF>;

// Gate positions shared by every station of a line that has the same TEM component.
class SampleGates {
public:
    SampleGates() noexcept = default;
    SampleGates(const double* positions, qsizetype count);
    qsizetype size() const noexcept { return block_.capacity(); }
    const double* data() const noexcept { return block_.data(); }

private:
    friend class SampleList;
    SampleBlock<double> block_;
};

// The (position, value) pairs of a station series, in the smallest of three forms that holds
// them bit for bit: one pair inline (a scalar channel), float values against shared gate
// positions (TEM data as read from a line file), or a list of QPointF. Reading gives QPointF
// values whatever the form (const, so that writing to one fails to compile instead of
// changing a copy); every edit goes through the mutation calls and leaves the list form, so an
// edited value is never rounded.
class SampleList {
public:
    enum class Form : std::uint8_t { Empty, Inline, Floats, Points };

    using value_type = QPointF;
    using size_type = qsizetype;
    using difference_type = qsizetype;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = QPointF;
        using difference_type = qsizetype;
        using reference = QPointF;
        struct pointer {
            QPointF p;
            const QPointF* operator->() const noexcept { return &p; }
        };

        const_iterator() noexcept = default;
        const_iterator(const SampleList* list, qsizetype i) noexcept : list_(list), i_(i) {}

        const QPointF operator*() const { return list_->at(i_); }
        pointer operator->() const { return {list_->at(i_)}; }
        const QPointF operator[](qsizetype n) const { return list_->at(i_ + n); }
        const_iterator& operator++() noexcept { ++i_; return *this; }
        const_iterator operator++(int) noexcept { auto t = *this; ++i_; return t; }
        const_iterator& operator--() noexcept { --i_; return *this; }
        const_iterator operator--(int) noexcept { auto t = *this; --i_; return t; }
        const_iterator& operator+=(qsizetype n) noexcept { i_ += n; return *this; }
        const_iterator& operator-=(qsizetype n) noexcept { i_ -= n; return *this; }
        friend const_iterator operator+(const_iterator a, qsizetype n) noexcept { return a += n; }
        friend const_iterator operator+(qsizetype n, const_iterator a) noexcept { return a += n; }
        friend const_iterator operator-(const_iterator a, qsizetype n) noexcept { return a -= n; }
        friend qsizetype operator-(const const_iterator& a, const const_iterator& b) noexcept
        {
            return a.i_ - b.i_;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept
        {
            return a.i_ == b.i_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) noexcept
        {
            return a.i_ <=> b.i_;
        }

    private:
        const SampleList* list_ = nullptr;
        qsizetype i_ = 0;
    };
    using iterator = const_iterator;

    SampleList() noexcept { u_.one[0] = u_.one[1] = 0.0; }
    SampleList(const QList<QPointF>& points);
    SampleList(std::initializer_list<QPointF> points);
    SampleList(const SampleList& other) noexcept;
    SampleList(SampleList&& other) noexcept;
    SampleList& operator=(const SampleList& other) noexcept;
    SampleList& operator=(SampleList&& other) noexcept;
    ~SampleList() { release(); }

    // Float values at `offset` in `values`, positions the first `count` gates. Needs
    // count <= gates.size() and offset + count <= values.capacity().
    static SampleList fromFloats(const SampleGates& gates, const SampleValueBlock& values,
                                 qsizetype offset, qsizetype count);
    // `count` pairs at `offset` in `points`, sharing the block.
    static SampleList fromPoints(const SamplePointBlock& points, qsizetype offset, qsizetype count);

    Form form() const noexcept { return Form(form_); }
    qsizetype size() const noexcept { return qsizetype(size_); }
    qsizetype count() const noexcept { return size(); }
    qsizetype length() const noexcept { return size(); }
    bool isEmpty() const noexcept { return size_ == 0; }
    bool empty() const noexcept { return size_ == 0; }

    const QPointF at(qsizetype i) const noexcept
    {
        switch (Form(form_)) {
        case Form::Inline:
            return QPointF(u_.one[0], u_.one[1]);
        case Form::Floats:
            return QPointF(u_.floats.gates[i], double(u_.floats.values[i]));
        case Form::Points:
            return u_.points.data[i];
        case Form::Empty:
            break;
        }
        return QPointF();
    }
    const QPointF operator[](qsizetype i) const noexcept { return at(i); }
    double positionAt(qsizetype i) const noexcept
    {
        switch (Form(form_)) {
        case Form::Inline:
            return u_.one[0];
        case Form::Floats:
            return u_.floats.gates[i];
        case Form::Points:
            return u_.points.data[i].x();
        case Form::Empty:
            break;
        }
        return 0.0;
    }
    double valueAt(qsizetype i) const noexcept
    {
        switch (Form(form_)) {
        case Form::Inline:
            return u_.one[1];
        case Form::Floats:
            return double(u_.floats.values[i]);
        case Form::Points:
            return u_.points.data[i].y();
        case Form::Empty:
            break;
        }
        return 0.0;
    }
    const QPointF first() const noexcept { return at(0); }
    const QPointF constFirst() const noexcept { return at(0); }
    const QPointF front() const noexcept { return at(0); }
    const QPointF last() const noexcept { return at(size() - 1); }
    const QPointF constLast() const noexcept { return at(size() - 1); }
    const QPointF back() const noexcept { return at(size() - 1); }
    QPointF value(qsizetype i, QPointF fallback = QPointF()) const noexcept
    {
        return i >= 0 && i < size() ? at(i) : fallback;
    }

    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size()}; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    const_iterator constBegin() const noexcept { return begin(); }
    const_iterator constEnd() const noexcept { return end(); }

    QList<QPointF> toList() const;

    // Edits. Each leaves the inline or the list form.
    void append(QPointF p);
    void append(const QList<QPointF>& points);
    void push_back(QPointF p) { append(p); }
    SampleList& operator<<(QPointF p)
    {
        append(p);
        return *this;
    }
    // `n` copies of `p`.
    void fill(QPointF p, qsizetype n);
    void prepend(QPointF p);
    void replace(qsizetype i, QPointF p);
    void setValue(qsizetype i, double value);
    void reserve(qsizetype n);
    void resize(qsizetype n);
    void clear() noexcept;
    // Every value's sign turned; compact forms stay compact (negation is exact).
    void negateValues();
    // negateValues() on every list of `flip`, leaving the values of `keep` as they are, for the
    // lists of one station: float lists sharing a value block (kept ones too) move together to one
    // copy of it with the flipped ranges negated, so the station still holds a single block
    // (negateValues() alone gives each list a block of its own). Lists in other forms, or whose
    // ranges overlap unevenly, go through negateValues().
    static void negateValuesTogether(const QList<SampleList*>& flip, const QList<SampleList*>& keep);
    // Where the first value lies in memory (nullptr when held inline), for prefetching.
    const void* storageAddress() const noexcept
    {
        return Form(form_) == Form::Floats   ? static_cast<const void*>(u_.floats.values)
               : Form(form_) == Form::Points ? static_cast<const void*>(u_.points.data)
                                             : nullptr;
    }
    // The floats form's values and gate positions (nullptr in another form): a whole list read
    // at once, and gates shared by many lists told apart by address.
    const float* floatValues() const noexcept
    {
        return Form(form_) == Form::Floats ? u_.floats.values : nullptr;
    }
    const double* floatGates() const noexcept
    {
        return Form(form_) == Form::Floats ? u_.floats.gates : nullptr;
    }
    // The pairs as one writable array (the list form), valid until the next edit or copy.
    QPointF* mutableData();

    friend bool operator==(const SampleList& a, const SampleList& b) noexcept;
    friend bool operator==(const SampleList& a, const QList<QPointF>& b) noexcept;

private:
    void release() noexcept;
    void copyFrom(const SampleList& other) noexcept;
    void setPoints(const QPointF* points, qsizetype n);
    // Makes the list form writable in place with room for `capacity` pairs.
    QPointF* ownPoints(qsizetype capacity);

    union Storage {
        double one[2];
        struct {
            detail::SampleBlockHeader* header;
            QPointF* data;
        } points;
        struct {
            const double* gates;
            const float* values;
        } floats;
    } u_;
    std::uint32_t size_ = 0;
    std::uint32_t form_ : 8 = std::uint32_t(Form::Empty);
    std::uint32_t offset_ : 24 = 0;  // floats form: where the values lie in their block
};

static_assert(sizeof(SampleList) == 24);

}  // namespace core
