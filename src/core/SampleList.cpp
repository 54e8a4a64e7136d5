/*
 * Implements a compact list of point pairs and the reference-counted heap blocks behind it. Each
 * block is a single malloc with a header and, 16 bytes in, the elements; a list keeps raw pointers
 * into it and counts its references by hand through ref and deref. Copying a list shares its
 * blocks, and elements are written only in a block that has no other holder, which ownPoints
 * ensures for the list form. The tag in form_ says which member of the union u_ is valid, so the
 * two must change together.
 */
#include "core/SampleList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace core {

namespace detail {

struct SampleBlockHeader {
    std::atomic<int> ref;
    qsizetype capacity;
};

}  // namespace detail

namespace {

using Header = detail::SampleBlockHeader;
constexpr std::size_t kHeader = 16;  // keeps what follows 8-byte aligned
static_assert(sizeof(Header) <= kHeader);
// offset_ is a 24-bit field, so the largest offset a list can hold is 16777215.
constexpr qsizetype kMaxOffset = qsizetype(1) << 24;

// Returns a block whose count is already 1, a reference the caller must hand on or drop with
// deref. The elements are left uninitialised. A capacity of 0 or less gives nullptr, which
// SampleBlock treats as an empty block.
Header* allocateBlock(std::size_t elementSize, qsizetype capacity)
{
    if (capacity <= 0)
        return nullptr;
    void* p = std::malloc(kHeader + std::size_t(capacity) * elementSize);
    if (!p)
        throw std::bad_alloc();
    return new (p) Header{{1}, capacity};
}

template <typename T>
T* dataOf(Header* h)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(h) + kHeader);
}

// Walks back from a list's first value to the header of its block: `offset` elements, then 16
// bytes. For floats at offset 10 that is 40 + 16 = 56 bytes, so offset_ must stay in step with the
// values pointer.
template <typename T>
Header* headerOf(const T* data, qsizetype offset)
{
    return reinterpret_cast<Header*>(
        const_cast<char*>(reinterpret_cast<const char*>(data - offset)) - kHeader);
}

// Relaxed is enough because the caller already holds a reference, so the count cannot fall to 0
// meanwhile.
void ref(Header* h) noexcept { h->ref.fetch_add(1, std::memory_order_relaxed); }

// The last holder frees the block; acquire-release ordering makes the other holders' accesses
// finish before that. No element destructors run, so element types must be trivially destructible.
void deref(Header* h) noexcept
{
    if (h->ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        h->~Header();
        std::free(h);
    }
}

}  // namespace

template <typename T>
SampleBlock<T>::SampleBlock(qsizetype capacity) : h_(allocateBlock(sizeof(T), capacity))
{
}

template <typename T>
SampleBlock<T>::SampleBlock(const SampleBlock& other) noexcept : h_(other.h_)
{
    if (h_)
        ref(h_);
}

template <typename T>
SampleBlock<T>& SampleBlock<T>::operator=(const SampleBlock& other) noexcept
{
    // The new block is referenced before the old one is dropped, so self-assignment cannot free a
    // block whose only holder is this object.
    if (other.h_)
        ref(other.h_);
    if (h_)
        deref(h_);
    h_ = other.h_;
    return *this;
}

template <typename T>
SampleBlock<T>::~SampleBlock()
{
    if (h_)
        deref(h_);
}

template <typename T>
T* SampleBlock<T>::data() noexcept
{
    return h_ ? dataOf<T>(h_) : nullptr;
}

template <typename T>
const T* SampleBlock<T>::data() const noexcept
{
    return h_ ? dataOf<T>(h_) : nullptr;
}

template <typename T>
qsizetype SampleBlock<T>::capacity() const noexcept
{
    return h_ ? h_->capacity : 0;
}

// Estimates the malloc chunk: ten floats take 16 + 40 + 8 = 64 bytes and stay at 64, eleven take
// 68 and round up to 80.
template <typename T>
std::size_t SampleBlock<T>::heapBytes() const noexcept
{
    if (!h_)
        return 0;
    // glibc: 8 bytes of chunk header, 16-byte granules, 32 at least
    const std::size_t n = (kHeader + std::size_t(h_->capacity) * sizeof(T) + 8 + 15) & ~std::size_t(15);
    return n < 32 ? 32 : n;
}

// The member definitions are in this source file, so a further element type needs its own
// instantiation here.
template class SampleBlock<float>;
template class SampleBlock<double>;
template class SampleBlock<QPointF>;

SampleGates::SampleGates(const double* positions, qsizetype count) : block_(count)
{
    if (count > 0)
        std::memcpy(block_.data(), positions, std::size_t(count) * sizeof(double));
}

SampleList::SampleList(const QList<QPointF>& points) : SampleList()
{
    setPoints(points.constData(), points.size());
}

SampleList::SampleList(std::initializer_list<QPointF> points) : SampleList()
{
    setPoints(points.begin(), qsizetype(points.size()));
}

SampleList::SampleList(const SampleList& other) noexcept { copyFrom(other); }

// Takes over the references without touching the counts; `other` must become Empty or its
// destructor would drop them a second time.
SampleList::SampleList(SampleList&& other) noexcept
    : u_(other.u_), size_(other.size_), form_(other.form_), offset_(other.offset_)
{
    other.size_ = 0;
    other.form_ = std::uint32_t(Form::Empty);
    other.offset_ = 0;
}

SampleList& SampleList::operator=(const SampleList& other) noexcept
{
    if (this != &other) {
        // The copy takes its references before the old storage is released, which matters when
        // both lists share a block.
        SampleList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SampleList& SampleList::operator=(SampleList&& other) noexcept
{
    if (this != &other) {
        release();
        u_ = other.u_;
        size_ = other.size_;
        form_ = other.form_;
        offset_ = other.offset_;
        other.size_ = 0;
        other.form_ = std::uint32_t(Form::Empty);
        other.offset_ = 0;
    }
    return *this;
}

// Overwrites u_ without releasing it, so it may only run on a list that holds no references. A
// floats list holds two, one on the gates and one on the values.
void SampleList::copyFrom(const SampleList& other) noexcept
{
    u_ = other.u_;
    size_ = other.size_;
    form_ = other.form_;
    offset_ = other.offset_;
    switch (Form(form_)) {
    case Form::Points:
        ref(u_.points.header);
        break;
    case Form::Floats:
        ref(headerOf(u_.floats.gates, 0));
        ref(headerOf(u_.floats.values, offset_));
        break;
    default:
        break;
    }
}

// Drops what copyFrom took and leaves a valid Empty list, so a second call does nothing. u_ keeps
// stale pointers, which the Empty tag marks as unused.
void SampleList::release() noexcept
{
    switch (Form(form_)) {
    case Form::Points:
        deref(u_.points.header);
        break;
    case Form::Floats:
        deref(headerOf(u_.floats.gates, 0));
        deref(headerOf(u_.floats.values, offset_));
        break;
    default:
        break;
    }
    size_ = 0;
    form_ = std::uint32_t(Form::Empty);
    offset_ = 0;
}

// Releases first, so `points` must not lie in this list's own block, and a throw from here leaves
// the list empty. One pair is stored inline without an allocation.
void SampleList::setPoints(const QPointF* points, qsizetype n)
{
    release();
    if (n <= 0)
        return;
    if (n == 1) {
        u_.one[0] = points[0].x();
        u_.one[1] = points[0].y();
        size_ = 1;
        form_ = std::uint32_t(Form::Inline);
        return;
    }
    if (n > qsizetype(UINT32_MAX))
        throw std::length_error("SampleList: too many samples");
    Header* h = allocateBlock(sizeof(QPointF), n);
    std::copy(points, points + n, dataOf<QPointF>(h));
    u_.points.header = h;
    u_.points.data = dataOf<QPointF>(h);
    size_ = std::uint32_t(n);
    form_ = std::uint32_t(Form::Points);
}

SampleList SampleList::fromFloats(const SampleGates& gates, const SampleValueBlock& values,
                                  qsizetype offset, qsizetype count)
{
    SampleList s;
    if (count <= 0)
        return s;
    // Checked before any reference is taken, so a throw leaks nothing.
    if (count > gates.size() || offset < 0 || offset + count > values.capacity()
        || offset >= kMaxOffset || count > qsizetype(UINT32_MAX))
        throw std::invalid_argument("SampleList::fromFloats: out of range");
    ref(gates.block_.h_);
    ref(values.h_);
    s.u_.floats.gates = gates.data();
    s.u_.floats.values = values.data() + offset;
    s.size_ = std::uint32_t(count);
    s.offset_ = std::uint32_t(offset);
    s.form_ = std::uint32_t(Form::Floats);
    return s;
}

SampleList SampleList::fromPoints(const SamplePointBlock& points, qsizetype offset, qsizetype count)
{
    SampleList s;
    if (count <= 0)
        return s;
    if (offset < 0 || offset + count > points.capacity() || count > qsizetype(UINT32_MAX))
        throw std::invalid_argument("SampleList::fromPoints: out of range");
    ref(points.h_);
    s.u_.points.header = points.h_;
    // The header is stored separately, so this form needs no offset_ and has no 24-bit limit. The
    // const_cast permits no write to shared data, since ownPoints copies a block that has other
    // holders.
    s.u_.points.data = const_cast<QPointF*>(points.data()) + offset;
    s.size_ = std::uint32_t(count);
    s.form_ = std::uint32_t(Form::Points);
    return s;
}

QList<QPointF> SampleList::toList() const
{
    QList<QPointF> out;
    out.resize(size());
    QPointF* o = out.data();
    switch (Form(form_)) {
    case Form::Empty:
        break;
    case Form::Inline:
        o[0] = QPointF(u_.one[0], u_.one[1]);
        break;
    case Form::Floats:
        for (std::uint32_t i = 0; i < size_; ++i)
            o[i] = QPointF(u_.floats.gates[i], double(u_.floats.values[i]));
        break;
    case Form::Points:
        std::copy(u_.points.data, u_.points.data + size_, o);
        break;
    }
    return out;
}

// Reuses the current block only if this list is its sole holder, starts at its first element and
// has enough capacity; a list starting further in would have less room than the capacity says.
// Otherwise the pairs are copied to a new block. The size stays as it was, so callers write the
// added elements and then set size_ themselves.
QPointF* SampleList::ownPoints(qsizetype capacity)
{
    capacity = std::max(capacity, size());
    if (Form(form_) == Form::Points) {
        Header* h = u_.points.header;
        // Acquire pairs with the release in deref, so a former holder is done with the block
        // before it is written here.
        if (h->ref.load(std::memory_order_acquire) == 1 && u_.points.data == dataOf<QPointF>(h)
            && h->capacity >= capacity)
            return u_.points.data;
    }
    if (capacity > qsizetype(UINT32_MAX))
        throw std::length_error("SampleList: too many samples");
    // At least one slot, so that even an empty list gets a real block and a non-null pointer.
    Header* h = allocateBlock(sizeof(QPointF), std::max<qsizetype>(capacity, 1));
    QPointF* out = dataOf<QPointF>(h);
    const qsizetype n = size();
    // Reads through at(), which widens floats to double, and must finish before release() drops
    // the source. A failed allocation above leaves the list unchanged.
    for (qsizetype i = 0; i < n; ++i)
        out[i] = at(i);
    release();
    u_.points.header = h;
    u_.points.data = out;
    size_ = std::uint32_t(n);
    form_ = std::uint32_t(Form::Points);
    return out;
}

namespace {

// Grows by half: 4 becomes 6, then 9, then 13. Lists shorter than 4 go to 4.
qsizetype grown(qsizetype size, qsizetype need)
{
    return std::max(need, size < 4 ? 4 : size + size / 2);
}

}  // namespace

// The first pair stays inline and the second moves both to a block of exactly two; after that,
// full blocks grow through grown(), giving capacities 2, 4, 6, 9. A list that was reserved while
// empty is already in the list form and skips the inline step.
void SampleList::append(QPointF p)
{
    if (Form(form_) == Form::Empty) {
        u_.one[0] = p.x();
        u_.one[1] = p.y();
        size_ = 1;
        form_ = std::uint32_t(Form::Inline);
        return;
    }
    const qsizetype n = size();
    qsizetype room = n + 1;
    const bool owned = Form(form_) == Form::Points && u_.points.data == dataOf<QPointF>(u_.points.header);
    // Asking for the full capacity matters when the block is shared: ownPoints then copies it, and
    // the copy keeps the spare room.
    if (owned && u_.points.header->capacity >= room)
        room = u_.points.header->capacity;  // keeps what was reserved
    else if (Form(form_) != Form::Inline)
        room = grown(n, room);
    QPointF* out = ownPoints(room);
    out[n] = p;
    size_ = std::uint32_t(n + 1);
}

void SampleList::append(const QList<QPointF>& points)
{
    if (points.isEmpty())
        return;
    if (isEmpty()) {
        setPoints(points.constData(), points.size());
        return;
    }
    const qsizetype n = size();
    QPointF* out = ownPoints(n + points.size());
    std::copy(points.cbegin(), points.cend(), out + n);
    size_ = std::uint32_t(n + points.size());
}

void SampleList::prepend(QPointF p)
{
    const qsizetype n = size();
    QPointF* out = ownPoints(n + 1);
    // Shifts from the back, because source and destination overlap by all but one element.
    std::move_backward(out, out + n, out + n + 1);
    out[0] = p;
    size_ = std::uint32_t(n + 1);
}

void SampleList::replace(qsizetype i, QPointF p)
{
    Q_ASSERT(i >= 0 && i < size());
    if (Form(form_) == Form::Inline) {
        u_.one[0] = p.x();
        u_.one[1] = p.y();
        return;
    }
    ownPoints(size())[i] = p;
}

// Passes the existing position along with the new value; a floats list turns into the list form
// here, so the value keeps its double precision.
void SampleList::setValue(qsizetype i, double value) { replace(i, QPointF(at(i).x(), value)); }

void SampleList::reserve(qsizetype n)
{
    // Zero or one pair needs no block, so the list can stay inline.
    if (n <= size() || n <= 1)
        return;
    ownPoints(n);
}

void SampleList::resize(qsizetype n)
{
    const qsizetype old = size();
    if (n == old)
        return;
    if (n <= 0) {
        clear();
        return;
    }
    if (n < old && Form(form_) != Form::Points) {
        // a shorter compact list: keep the form's prefix
        if (Form(form_) == Form::Floats || n == 1) {
            // A single remaining pair goes inline and frees both block references. It is read
            // before release() because it lives in those blocks.
            if (n == 1) {
                const QPointF p = at(0);
                release();
                append(p);
            } else {
                // Only the visible length shrinks; the shared blocks and offset_ stay untouched,
                // so other lists are not affected.
                size_ = std::uint32_t(n);
            }
            return;
        }
    }
    QPointF* out = ownPoints(n);
    // Runs only when growing; the block is uninitialised past the old size, so new pairs are set
    // to (0, 0).
    for (qsizetype i = old; i < n; ++i)
        out[i] = QPointF();
    size_ = std::uint32_t(n);
}

void SampleList::clear() noexcept { release(); }

void SampleList::negateValues()
{
    switch (Form(form_)) {
    case Form::Empty:
        return;
    case Form::Inline:
        u_.one[1] = -u_.one[1];
        return;
    case Form::Floats: {
        Header* block = headerOf(u_.floats.values, offset_);
        float* values = const_cast<float*>(u_.floats.values);
        // The count includes SampleValueBlock handles as well as lists, so a block still held by
        // its builder is copied too.
        if (block->ref.load(std::memory_order_acquire) != 1) {
            // shared with the station's other series: a block of its own, gates still shared
            Header* own = allocateBlock(sizeof(float), qsizetype(size_));
            std::copy(u_.floats.values, u_.floats.values + size_, dataOf<float>(own));
            deref(block);
            values = dataOf<float>(own);
            u_.floats.values = values;
            // The new block holds only this list's range, so its values begin at the first
            // element.
            offset_ = 0;
        }
        for (std::uint32_t i = 0; i < size_; ++i)
            values[i] = -values[i];
        return;
    }
    case Form::Points: {
        QPointF* p = ownPoints(size());
        for (std::uint32_t i = 0; i < size_; ++i)
            p[i].setY(-p[i].y());
        return;
    }
    }
}

// Works block by block: takes all flipped lists that share one, adds the kept lists on the same
// block, then either moves them all to a negated copy or falls back to negateValues(). Each round
// removes at least one list from `floats`, so the loop ends.
void SampleList::negateValuesTogether(const QList<SampleList*>& flip, const QList<SampleList*>& keep)
{
    auto blockOf = [](const SampleList* s) { return headerOf(s->u_.floats.values, s->offset_); };
    auto overlap = [](const SampleList* a, const SampleList* b) {
        // Half-open ranges: offset 0 with size 4 and offset 4 with size 4 do not overlap.
        return a->offset_ < b->offset_ + b->size_ && b->offset_ < a->offset_ + a->size_;
    };
    QList<SampleList*> floats;
    for (SampleList* s : flip) {
        if (s->form() == Form::Floats)
            floats.append(s);
        else
            s->negateValues();
    }
    while (!floats.isEmpty()) {
        Header* block = blockOf(floats.constFirst());
        QList<SampleList*> group;
        // Runs backwards so that takeAt() does not shift entries still to be visited; prepend()
        // restores the order. A list named twice is taken once.
        for (qsizetype i = floats.size() - 1; i >= 0; --i)
            if (blockOf(floats.at(i)) == block) {
                SampleList* s = floats.takeAt(i);
                if (!group.contains(s))
                    group.prepend(s);
            }
        QList<SampleList*> kept;
        for (SampleList* s : keep)
            if (s->form() == Form::Floats && blockOf(s) == block && !group.contains(s) && !kept.contains(s))
                kept.append(s);
        // A flipped range shared exactly is negated once; any other overlap keeps its own block.
        bool even = true;
        for (qsizetype i = 0; i < group.size() && even; ++i) {
            for (qsizetype j = i + 1; j < group.size() && even; ++j)
                even = !overlap(group.at(i), group.at(j))
                       || (group.at(i)->offset_ == group.at(j)->offset_ && group.at(i)->size_ == group.at(j)->size_);
            for (const SampleList* k : kept)
                even = even && !overlap(group.at(i), k);
        }
        if (!even) {
            for (SampleList* s : group)
                s->negateValues();
            continue;
        }
        Header* copy = allocateBlock(sizeof(float), block->capacity);
        float* values = dataOf<float>(copy);
        // The whole block is copied, so each list keeps its offset_ and only its values pointer
        // moves.
        std::memcpy(values, dataOf<float>(block), std::size_t(block->capacity) * sizeof(float));
        for (qsizetype i = 0; i < group.size(); ++i) {
            const SampleList* s = group.at(i);
            // Two flipped lists with the same range must negate it once, since a second pass would
            // restore the signs.
            const bool seen = std::any_of(group.cbegin(), group.cbegin() + i, [s](const SampleList* t) {
                return t->offset_ == s->offset_ && t->size_ == s->size_;
            });
            if (!seen)
                for (std::uint32_t k = s->offset_; k < s->offset_ + s->size_; ++k)
                    values[k] = -values[k];
        }
        kept.append(group);
        // Each list swaps its reference on the old block for one on the copy. The last deref may
        // free the old block, whose contents are already copied. With three lists the copy's count
        // goes from 1 to 4, and dropping the allocation's own reference leaves 3.
        for (SampleList* s : std::as_const(kept)) {
            ref(copy);
            deref(block);
            s->u_.floats.values = values + s->offset_;
        }
        deref(copy);
    }
}

void SampleList::fill(QPointF p, qsizetype n)
{
    // Goes through append() so that a single pair ends up inline.
    if (n <= 1) {
        clear();
        if (n == 1)
            append(p);
        return;
    }
    QPointF* out = ownPoints(n);
    std::fill(out, out + n, p);
    size_ = std::uint32_t(n);
}

// Inline and floats lists are converted to the list form here, and a shared block is copied, so
// writes through the pointer reach no other list.
QPointF* SampleList::mutableData()
{
    if (isEmpty())
        return nullptr;
    return ownPoints(size());
}

bool operator==(const SampleList& a, const SampleList& b) noexcept
{
    if (a.size() != b.size())
        return false;
    // Lists of equal size over the same storage are equal without comparing pairs. Lists in
    // different forms are compared pair by pair, so the form itself does not affect equality.
    if (a.form_ == b.form_) {
        if (a.form() == SampleList::Form::Points && a.u_.points.data == b.u_.points.data)
            return true;
        if (a.form() == SampleList::Form::Floats && a.u_.floats.values == b.u_.floats.values
            && a.u_.floats.gates == b.u_.floats.gates)
            return true;
    }
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(a.at(i) == b.at(i)))
            return false;
    return true;
}

bool operator==(const SampleList& a, const QList<QPointF>& b) noexcept
{
    if (a.size() != b.size())
        return false;
    if (a.form() == SampleList::Form::Points && a.u_.points.data == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(a.at(i) == b.at(i)))
            return false;
    return true;
}

}  // namespace core
