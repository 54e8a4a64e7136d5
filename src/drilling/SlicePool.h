#pragma once

// Hands out small lists that share large blocks, so that an overlay's many short point lists
// cost a few allocations instead of one each. A list that is changed later copies its slice
// first, as any shared list does; the last list to go frees the block.
//
// Blocks no list uses any more are kept per thread (up to kKeptBytes) and filled again by the
// next build: a fresh block costs a page fault per page written, which on a busy machine takes
// longer than building the overlay.

#include <QList>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

namespace core::drilling {

template<typename T>
class SlicePool {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    using Pointer = QArrayDataPointer<T>;
    static constexpr qsizetype kKeptBytes = 64 * 1024 * 1024;

public:
    explicit SlicePool(qsizetype blockSize = 32768) : m_blockSize(blockSize) {}

    QList<T> copy(const T* values, qsizetype count)
    {
        T* out = nullptr;
        QList<T> list = take(count, &out);
        if (out)
            std::uninitialized_copy_n(values, count, out);
        return list;
    }

    // A list of count values for the caller to write through *out before anyone reads it.
    QList<T> take(qsizetype count, T** out)
    {
        *out = nullptr;
        if (count <= 0)
            return {};
        if (!m_block.d_ptr() || m_used + count > m_block.constAllocatedCapacity()) {
            m_block = freshBlock(std::max(count, m_blockSize));
            m_used = 0;
            if (!m_block.d_ptr()) {
                QList<T> own(count);
                *out = own.data();
                return own;
            }
        }
        T* slice = m_block.data() + m_used;
        m_used += count;
        m_block.d_ptr()->ref();
        *out = slice;
        return QList<T>(Pointer(m_block.d_ptr(), slice, count));
    }

private:
    // A kept block that no list holds any more, or a new one kept for later builds.
    static Pointer freshBlock(qsizetype capacity)
    {
        thread_local std::vector<Pointer> kept;
        for (Pointer& block : kept) {
            // Only the keeper holds it: every list that used it is gone, on any thread.
            if (block.constAllocatedCapacity() >= capacity && block.d_ptr()->ref_.loadAcquire() == 1)
                return block;
        }
        Pointer block(QTypedArrayData<T>::allocate(capacity));
        if (!block.d_ptr())
            return block;
        qsizetype keptBytes = 0;
        for (const Pointer& k : kept)
            keptBytes += k.constAllocatedCapacity() * qsizetype(sizeof(T));
        if (keptBytes + capacity * qsizetype(sizeof(T)) <= kKeptBytes)
            kept.push_back(block);
        return block;
    }

    qsizetype m_blockSize;
    Pointer m_block;  // holds one reference; its own size stays 0
    qsizetype m_used = 0;
};

}  // namespace core::drilling
