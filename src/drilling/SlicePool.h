#pragma once

// Hands out small lists that share large blocks, so that an overlay's many short point lists
// cost a few allocations instead of one each. A list that is changed later copies its slice
// first, as any shared list does; the last list to go frees the block.

#include <QList>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace core::drilling {

template<typename T>
class SlicePool {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    using Pointer = QArrayDataPointer<T>;

public:
    explicit SlicePool(qsizetype blockSize = 32768) : m_blockSize(blockSize) {}

    QList<T> copy(const T* values, qsizetype count)
    {
        if (count <= 0)
            return {};
        if (!m_block.d_ptr() || m_used + count > m_block.constAllocatedCapacity()) {
            m_block = Pointer(QTypedArrayData<T>::allocate(std::max(count, m_blockSize)));
            m_used = 0;
            if (!m_block.d_ptr())
                return QList<T>(values, values + count);
        }
        T* slice = m_block.data() + m_used;
        std::uninitialized_copy_n(values, count, slice);
        m_used += count;
        m_block.d_ptr()->ref();
        return QList<T>(Pointer(m_block.d_ptr(), slice, count));
    }

private:
    qsizetype m_blockSize;
    Pointer m_block;  // holds one reference; its own size stays 0
    qsizetype m_used = 0;
};

}  // namespace core::drilling
