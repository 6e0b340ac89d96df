#pragma once
// The tables the statement scan keeps its answers in, by position. A scan
// that weighs many readings keeps an answer every few characters: held in
// node-based hash maps, each answer cost an allocation and its bucket, some
// 40 bytes, many times the text it answers for. These hold them about at
// the size of their values, with no allocation per answer, and answer as
// fast. Their interface is that of the standard maps, as far as the scan
// uses it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace Common {

// The set bits of `word`, counted inline: the builtin calls a library
// routine where the target has no instruction for it.
inline uint32_t dbcBitCount(uint64_t word) {
    word -= (word >> 1) & 0x5555555555555555ull;
    word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
    word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return uint32_t((word * 0x0101010101010101ull) >> 56);
}

// A map from non-negative ints (positions, or a few keys per position) to
// small values, in pages of 256 keys: each page a bitmap of the keys it
// holds and their values packed in key order (true and false as a second
// bitmap). A page costs nothing until one of its keys is kept, so answers
// kept every few characters cost about their values' size, and answers
// kept far apart a page each. Ordered lookups (upper_bound, and going back
// from an entry) skip empty pages by a summary of the pages that hold keys.
// Inserting into a page moves the values of that page only, and may move
// them: a value's reference stays valid up to the next insertion into its
// page.
template <typename Value>
class DbcPositionMap {
    static_assert(std::is_trivially_copy_constructible_v<Value> && std::is_trivially_destructible_v<Value>,
                  "values are moved as bytes");

    static constexpr int kPageBits = 8;
    static constexpr int kPageKeys = 1 << kPageBits;
    static constexpr int kWords = kPageKeys / 64;
    static constexpr size_t kPagesPerChunk = 256;
    static constexpr bool kTruths = std::is_same_v<Value, bool>;

    struct PackedValues {
        Value* values = nullptr;
        uint32_t count = 0;
        uint32_t capacity = 0;
    };
    struct TruthValues {
        uint64_t truths[kWords] = {};
    };
    struct Page : std::conditional_t<kTruths, TruthValues, PackedValues> {
        uint64_t keys[kWords] = {};
    };

public:
    // What an entry reads as: its key and its value (a truth by value).
    struct Entry {
        int first;
        std::conditional_t<kTruths, bool, Value&> second;
    };

    class iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = Entry;

        iterator() = default;
        iterator(const DbcPositionMap* map, int key, Value* value) : m_map(map), m_key(key), m_value(value) {}
        iterator(const iterator& other) : m_map(other.m_map), m_key(other.m_key), m_value(other.m_value) {}
        iterator& operator=(const iterator& other) {
            m_map = other.m_map;
            m_key = other.m_key;
            m_value = other.m_value;
            m_entry.reset();
            return *this;
        }

        const Entry* operator->() const {
            m_entry.emplace(**this);
            return &*m_entry;
        }
        Entry operator*() const {
            if constexpr (kTruths)
                return Entry{m_key, m_map->truthOf(m_key)};
            else
                return Entry{m_key, *m_value};
        }
        bool operator==(const iterator& other) const { return m_key == other.m_key; }
        bool operator!=(const iterator& other) const { return m_key != other.m_key; }
        iterator& operator++() { return *this = m_map->upper_bound(m_key); }
        // From end(), the last entry.
        iterator& operator--() { return *this = m_map->lastBefore(m_key); }

    private:
        const DbcPositionMap* m_map = nullptr;
        int m_key = -1; // -1: end()
        Value* m_value = nullptr;
        mutable std::optional<Entry> m_entry;
    };

    DbcPositionMap() = default;
    DbcPositionMap(const DbcPositionMap&) = delete;
    DbcPositionMap& operator=(const DbcPositionMap&) = delete;
    DbcPositionMap(DbcPositionMap&& other) noexcept { swap(other); }
    DbcPositionMap& operator=(DbcPositionMap&& other) noexcept {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }
    ~DbcPositionMap() { clear(); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    iterator end() const { return iterator(this, -1, nullptr); }
    iterator begin() const { return m_size == 0 ? end() : firstFrom(0); }

    iterator find(int key) const {
        const Page* page = pageOf(key);
        const int bit = key & (kPageKeys - 1);
        if (!page || !(page->keys[bit >> 6] >> (bit & 63) & 1))
            return end();
        return entryAt(*page, key);
    }
    size_t count(int key) const { return find(key) != end() ? 1 : 0; }
    // The value kept for `key`, which must be kept.
    decltype(auto) at(int key) const { return (*find(key)).second; }

    // Keeps `value` for `key` unless it holds one already, as the standard
    // maps' emplace does.
    std::pair<iterator, bool> emplace(int key, const Value& value) {
        const size_t block = size_t(unsigned(key)) >> kPageBits;
        if (block >= m_pageOf.size())
            grow(block);
        Page*& page = m_pageOf[block];
        if (!page)
            page = newPage();
        const int bit = key & (kPageKeys - 1);
        const uint64_t mask = uint64_t(1) << (bit & 63);
        if (page->keys[bit >> 6] & mask)
            return {entryAt(*page, key), false};
        const bool wasEmpty = isEmpty(*page);
        if constexpr (kTruths) {
            if (value)
                page->truths[bit >> 6] |= mask;
        } else {
            const uint32_t at = rank(*page, bit);
            if (page->count == page->capacity)
                reserveIn(*page);
            std::memmove(static_cast<void*>(page->values + at + 1), page->values + at,
                         (page->count - at) * sizeof(Value));
            std::memcpy(static_cast<void*>(page->values + at), &value, sizeof(Value));
            ++page->count;
        }
        page->keys[bit >> 6] |= mask;
        if (wasEmpty)
            markHeld(block, true);
        ++m_size;
        return {entryAt(*page, key), true};
    }

    void erase(const iterator& where) {
        const int key = where->first;
        const size_t block = size_t(unsigned(key)) >> kPageBits;
        Page& page = *m_pageOf[block];
        const int bit = key & (kPageKeys - 1);
        const uint64_t mask = uint64_t(1) << (bit & 63);
        if constexpr (kTruths) {
            page.truths[bit >> 6] &= ~mask;
        } else {
            const uint32_t at = rank(page, bit);
            std::memmove(static_cast<void*>(page.values + at), page.values + at + 1,
                         (page.count - at - 1) * sizeof(Value));
            --page.count;
        }
        page.keys[bit >> 6] &= ~mask;
        if (isEmpty(page))
            markHeld(block, false);
        --m_size;
    }

    // The first entry whose key is above `key`; end() where none is.
    iterator upper_bound(int key) const { return key < 0 ? begin() : firstFrom(int64_t(key) + 1); }

    // Empties the map and keeps its room: each page stays with its block
    // and its values' room, so that a later scan keeping answers at the same
    // positions takes no fresh memory.
    void clearKeepingRoom() {
        for (size_t w = 0; w < m_held.size(); ++w)
            for (uint64_t word = m_held[w]; word != 0; word &= word - 1) {
                Page& page = *m_pageOf[w * 64 + size_t(__builtin_ctzll(word))];
                std::fill(std::begin(page.keys), std::end(page.keys), 0);
                if constexpr (kTruths)
                    std::fill(std::begin(page.truths), std::end(page.truths), 0);
                else
                    page.count = 0;
            }
        std::fill(m_held.begin(), m_held.end(), 0);
        std::fill(m_heldWords.begin(), m_heldWords.end(), 0);
        m_size = 0;
    }

    // What the map holds, its room included, in bytes.
    size_t bytes() const {
        size_t bytes = m_pageOf.capacity() * sizeof(Page*) + m_chunks.capacity() * sizeof(m_chunks[0])
            + m_chunks.size() * kPagesPerChunk * sizeof(Page)
            + (m_held.capacity() + m_heldWords.capacity()) * sizeof(uint64_t);
        if constexpr (!kTruths) {
            for (const Page* page : m_pageOf)
                if (page)
                    bytes += page->capacity * sizeof(Value);
        }
        return bytes;
    }

    void clear() {
        if constexpr (!kTruths) {
            for (Page* page : m_pageOf)
                if (page)
                    std::free(page->values);
        }
        m_pageOf = std::vector<Page*>();
        m_chunks = std::vector<std::unique_ptr<Page[]>>();
        m_usedInChunk = kPagesPerChunk;
        m_held = std::vector<uint64_t>();
        m_heldWords = std::vector<uint64_t>();
        m_size = 0;
    }

private:
    void swap(DbcPositionMap& other) noexcept {
        m_pageOf.swap(other.m_pageOf);
        m_chunks.swap(other.m_chunks);
        std::swap(m_usedInChunk, other.m_usedInChunk);
        m_held.swap(other.m_held);
        m_heldWords.swap(other.m_heldWords);
        std::swap(m_size, other.m_size);
    }

    const Page* pageOf(int key) const {
        const size_t block = size_t(unsigned(key)) >> kPageBits;
        return block < m_pageOf.size() ? m_pageOf[block] : nullptr;
    }

    static bool isEmpty(const Page& page) {
        uint64_t any = 0;
        for (const uint64_t word : page.keys)
            any |= word;
        return any == 0;
    }

    static uint32_t rank(const Page& page, int bit) {
        const int word = bit >> 6;
        uint32_t below = 0;
        for (int w = 0; w < word; ++w)
            below += dbcBitCount(page.keys[w]);
        const uint64_t mask = (uint64_t(1) << (bit & 63)) - 1;
        return below + dbcBitCount(page.keys[word] & mask);
    }

    bool truthOf(int key) const {
        const Page& page = *pageOf(key);
        const int bit = key & (kPageKeys - 1);
        if constexpr (kTruths)
            return page.truths[bit >> 6] >> (bit & 63) & 1;
        else
            return false;
    }

    iterator entryAt(const Page& page, int key) const {
        if constexpr (kTruths)
            return iterator(this, key, nullptr);
        else
            return iterator(this, key, page.values + rank(page, key & (kPageKeys - 1)));
    }

    // Pages come from chunks that never move, so the directory points at them.
    Page* newPage() {
        if (m_usedInChunk == kPagesPerChunk) {
            m_chunks.emplace_back(new Page[kPagesPerChunk]);
            m_usedInChunk = 0;
        }
        return &m_chunks.back()[m_usedInChunk++];
    }

    // A page's values grow by a quarter, not double: a page of answers
    // kept every few characters stays near full.
    static void reserveIn(PackedValues& page) {
        const uint32_t capacity = std::min<uint32_t>(kPageKeys, page.capacity + page.capacity / 4 + 2);
        void* values = std::realloc(static_cast<void*>(page.values), capacity * sizeof(Value));
        if (!values)
            throw std::bad_alloc();
        page.values = static_cast<Value*>(values);
        page.capacity = capacity;
    }

    void grow(size_t block) {
        m_pageOf.resize(std::max(block + 1, 2 * m_pageOf.size()), nullptr);
        m_held.resize((m_pageOf.size() + 63) / 64, 0);
        m_heldWords.resize((m_held.size() + 63) / 64, 0);
    }

    void markHeld(size_t block, bool held) {
        uint64_t& word = m_held[block >> 6];
        if (held)
            word |= uint64_t(1) << (block & 63);
        else
            word &= ~(uint64_t(1) << (block & 63));
        const size_t w = block >> 6;
        if (word != 0)
            m_heldWords[w >> 6] |= uint64_t(1) << (w & 63);
        else
            m_heldWords[w >> 6] &= ~(uint64_t(1) << (w & 63));
    }

    // The first page at or after `block` that holds keys, -1: none.
    int64_t heldFrom(size_t block) const {
        size_t w = block >> 6;
        if (w >= m_held.size())
            return -1;
        const uint64_t here = m_held[w] & (~uint64_t(0) << (block & 63));
        if (here)
            return int64_t(w * 64 + size_t(__builtin_ctzll(here)));
        // The next word of the summary that holds any, by its own summary.
        size_t s = (w + 1) >> 6;
        if (s >= m_heldWords.size())
            return -1;
        uint64_t words = m_heldWords[s] & (~uint64_t(0) << ((w + 1) & 63));
        while (words == 0) {
            if (++s >= m_heldWords.size())
                return -1;
            words = m_heldWords[s];
        }
        w = s * 64 + size_t(__builtin_ctzll(words));
        return int64_t(w * 64 + size_t(__builtin_ctzll(m_held[w])));
    }

    // The last page at or before `block` that holds keys, -1: none.
    int64_t heldUpTo(size_t block) const {
        if (m_held.empty())
            return -1;
        if ((block >> 6) >= m_held.size())
            block = m_held.size() * 64 - 1;
        size_t w = block >> 6;
        const int shift = 63 - int(block & 63);
        const uint64_t here = m_held[w] << shift >> shift;
        if (here)
            return int64_t(w * 64 + 63 - size_t(__builtin_clzll(here)));
        if (w == 0)
            return -1;
        size_t s = (w - 1) >> 6;
        const int wordShift = 63 - int((w - 1) & 63);
        uint64_t words = m_heldWords[s] << wordShift >> wordShift;
        while (words == 0) {
            if (s == 0)
                return -1;
            words = m_heldWords[--s];
        }
        w = s * 64 + 63 - size_t(__builtin_clzll(words));
        return int64_t(w * 64 + 63 - size_t(__builtin_clzll(m_held[w])));
    }

    // The first entry with a key at or after `from`.
    iterator firstFrom(int64_t from) const {
        if (from > int64_t(0x7fffffff))
            return end();
        size_t block = size_t(from) >> kPageBits;
        int bit = int(from & (kPageKeys - 1));
        while (true) {
            const int64_t held = heldFrom(block);
            if (held < 0)
                return end();
            if (size_t(held) != block)
                bit = 0;
            block = size_t(held);
            const Page& page = *m_pageOf[block];
            for (int w = bit >> 6; w < kWords; ++w) {
                const uint64_t keys = w == bit >> 6 ? page.keys[w] & (~uint64_t(0) << (bit & 63)) : page.keys[w];
                if (keys)
                    return entryAt(page, int(block << kPageBits) + w * 64 + __builtin_ctzll(keys));
            }
            ++block;
            bit = 0;
        }
    }

    // The last entry with a key below `key` (-1: the last of all).
    iterator lastBefore(int key) const {
        if (key == 0 || m_size == 0)
            return end();
        const int64_t last = key < 0 ? int64_t(m_pageOf.size()) * kPageKeys - 1 : int64_t(key) - 1;
        int64_t block = last >> kPageBits;
        int bit = int(last & (kPageKeys - 1));
        while (block >= 0) {
            const int64_t held = heldUpTo(size_t(block));
            if (held < 0)
                return end();
            if (held != block)
                bit = kPageKeys - 1;
            block = held;
            const Page& page = *m_pageOf[size_t(block)];
            for (int w = bit >> 6; w >= 0; --w) {
                const int shift = 63 - (bit & 63);
                const uint64_t keys = w == bit >> 6 ? page.keys[w] << shift >> shift : page.keys[w];
                if (keys)
                    return entryAt(page, int(block << kPageBits) + w * 64 + 63 - __builtin_clzll(keys));
            }
            --block;
            bit = kPageKeys - 1;
        }
        return end();
    }

    std::vector<Page*> m_pageOf; // by key / 256, nullptr: none
    std::vector<std::unique_ptr<Page[]>> m_chunks;
    size_t m_usedInChunk = kPagesPerChunk;
    std::vector<uint64_t> m_held;      // a bit for each page that holds keys
    std::vector<uint64_t> m_heldWords; // a bit for each word of m_held that is not 0
    size_t m_size = 0;
};

// An open-addressing hash map of non-negative integer keys (a position and
// the state a scan came to it in, packed into one number) to small values:
// one array of slots, doubled when three quarters full.
template <typename Key, typename Value>
class DbcHashMap {
    static_assert(std::is_integral_v<Key>, "keys are integers");

public:
    struct Slot {
        Key first;
        Value second;
    };
    using iterator = Slot*;

    iterator end() const { return nullptr; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    iterator find(Key key) const {
        if (m_slots.empty())
            return nullptr;
        for (size_t i = indexOf(key);; i = (i + 1) & m_mask) {
            ++m_probes;
            Slot& slot = m_slots[i];
            if (slot.first == key)
                return &slot;
            if (slot.first == kEmpty)
                return nullptr;
        }
    }
    size_t count(Key key) const { return find(key) ? 1 : 0; }

    std::pair<iterator, bool> emplace(Key key, const Value& value) {
        if ((m_size + 1) * 4 > m_slots.size() * 3)
            rehash(m_slots.empty() ? 16 : 2 * m_slots.size());
        for (size_t i = indexOf(key);; i = (i + 1) & m_mask) {
            ++m_probes;
            Slot& slot = m_slots[i];
            if (slot.first == key)
                return {&slot, false};
            if (slot.first == kEmpty) {
                slot.first = key;
                slot.second = value;
                ++m_size;
                return {&slot, true};
            }
        }
    }

    // Empties the map and keeps its slots' room.
    void clearKeepingRoom() {
        std::fill(m_slots.begin(), m_slots.end(), Slot{kEmpty, Value()});
        m_size = 0;
        m_probes = 0;
    }
    size_t bytes() const { return m_slots.capacity() * sizeof(Slot); }

    void clear() {
        m_slots = std::vector<Slot>();
        m_mask = 0;
        m_size = 0;
        m_probes = 0;
    }
    // The slots looked at so far, so that a scan counts its lookups as work:
    // a lookup that degrades to a search shows as growth.
    uint64_t probes() const { return m_probes; }

private:
    static constexpr Key kEmpty = Key(-1);

    size_t indexOf(Key key) const {
        return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    }

    void rehash(size_t capacity) {
        std::vector<Slot> old(capacity, Slot{kEmpty, Value()});
        old.swap(m_slots);
        m_mask = capacity - 1;
        m_size = 0;
        for (const Slot& slot : old)
            if (slot.first != kEmpty)
                emplace(slot.first, slot.second);
    }

    mutable std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_size = 0;
    mutable uint64_t m_probes = 0;
};

// Vectors that calls fill and empty, lent in the order the calls nest, so
// that each keeps its room for the next call at its depth: a weighing that
// walks a file of a few MB fills vectors of MBs, which given back at each
// return went back to the system and were taken afresh by the next.
template <typename T>
class DbcLentVectors {
public:
    // A vector, empty, lent for as long as this lives.
    class Lent {
    public:
        explicit Lent(DbcLentVectors& owner) : m_owner(owner) {
            if (owner.m_lent == owner.m_vectors.size())
                owner.m_vectors.push_back(std::make_unique<std::vector<T>>());
            m_vector = owner.m_vectors[owner.m_lent++].get();
            m_vector->clear();
        }
        ~Lent() { --m_owner.m_lent; }
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;
        std::vector<T>& operator*() const { return *m_vector; }

    private:
        DbcLentVectors& m_owner;
        std::vector<T>* m_vector;
    };

    void clearKeepingRoom() {
        for (const auto& vector : m_vectors)
            vector->clear();
    }
    size_t bytes() const {
        size_t bytes = m_vectors.capacity() * sizeof(m_vectors[0]);
        for (const auto& vector : m_vectors)
            bytes += sizeof(*vector) + vector->capacity() * sizeof(T);
        return bytes;
    }

private:
    std::vector<std::unique_ptr<std::vector<T>>> m_vectors;
    size_t m_lent = 0;
};

} // namespace Common
