// The buffers a thread keeps from one scan to its next, so that a load of
// the same file does not take every page afresh, and the room a list's
// weighing keeps from one weighing to the next.

#include "dbc/DbcStatementScanner.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace Common {

namespace {

// The room a scan of `characters` may leave for the next: about what the
// heaviest forms' weighing keeps (the peak of a load stays within a dozen
// times its file), within a bound for any file; none for a text larger
// than the load keeps (see DbcParser::load).
size_t mostKeptBytes(int characters) {
    constexpr int kMostKeptCharacters = 8 << 20;
    constexpr size_t kMostKeptBytes = size_t(64) << 20;
    constexpr size_t kPerCharacter = 12;
    constexpr size_t kBeyond = size_t(4) << 20;
    if (characters > kMostKeptCharacters)
        return 0;
    return std::min(kMostKeptBytes, kPerCharacter * size_t(characters) + kBeyond);
}

// Whether a kept answer map counts the slots its lookups looked at.
template <typename Map, typename = void>
struct CountsProbes : std::false_type {};
template <typename Map>
struct CountsProbes<Map, std::void_t<decltype(std::declval<const Map&>().probes())>> : std::true_type {};

} // namespace

size_t DbcStatementScanner::Buffers::bytes() const {
    return statements.capacity() * sizeof(Statement) + texts.capacity() * sizeof(Text)
        + size_t(words.capacity()) * sizeof(QChar)
        + (commentCloses.capacity() + statementLines.capacity() + lineCommentMarks.capacity()
           + blockCommentMarks.capacity()) * sizeof(int) + (listRoom ? listRoom->bytes() : 0)
        + answerMapBytes;
}

DbcStatementScanner::Buffers& DbcStatementScanner::keptBuffers() {
    thread_local Buffers kept;
    return kept;
}

size_t DbcStatementScanner::keptBufferBytes() {
    return keptBuffers().bytes();
}

template <typename Visit>
void DbcStatementScanner::forEachAnswerMap(Visit&& visit) {
    visit(m_receivers.named);
    visit(m_wholeLooks.descriptionFollows);
    visit(m_paths.cost);
    visit(m_rests.strayEndFrom);
    visit(m_rests.pastComment);
    visit(m_paths.next);
    visit(m_commentsAfterText.byClose);
    visit(m_paths.startsBefore);
    visit(m_paths.firstLoss);
    visit(m_rests.tailFrom);
    visit(m_rests.closedRestFrom);
    visit(m_semicolons.walks);
    visit(m_receivers.endFrom);
    visit(m_receivers.goOn);
    visit(m_walks.nodeList);
    visit(m_wholeLooks.readsWhole);
    visit(m_wholeLooks.restFrom);
    visit(m_wholeLooks.restAfterName);
    visit(m_walks.bitLayout);
    visit(m_walks.digits);
    visit(m_walks.wordEnd);
    visit(m_walks.list);
    visit(m_walks.lookWord);
    visit(m_wholeLooks.finalBackslash);
    visit(m_wholeLooks.spaceAfterSemicolon);
    visit(m_walkedLines.map);
    visit(m_walkedToBackslash.map);
    visit(m_walks.spaceAfterComment);
    visit(m_wholeLooks.fitFrom);
    visit(m_walks.longWord);
    visit(m_walks.longWordHolds);
    visit(m_walks.wordAfterComment);
    visit(m_walks.beginsLineAfterBlanks);
    visit(m_passedRoom);
    visit(m_candidatesRoom);
    visit(m_nextsRoom);
}

// Scans of a few MB fill buffers and answer maps of tens of MB. Given back
// to the allocator at the end of each load, they went back to the system
// (or the heap's top with them), and the next load of the same file took
// every page afresh. So a scan takes the room its thread's last scan left
// and leaves its own; a scan made while another one of its thread is alive
// simply starts empty. The store holds one set, kept only where it is not
// much more than the scan that leaves it needs (see mostKeptBytes): a
// thread that goes on with smaller files gives a larger file's room back
// at its next scan, and an idle thread holds at most what its last file
// needed.
void DbcStatementScanner::takeBuffers() {
    Buffers& kept = keptBuffers();
    m_statements = std::move(kept.statements);
    m_texts = std::move(kept.texts);
    m_words = std::move(kept.words);
    m_commentCloses = std::move(kept.commentCloses);
    m_statementLines = std::move(kept.statementLines);
    m_lineCommentMarks = std::move(kept.lineCommentMarks);
    m_blockCommentMarks = std::move(kept.blockCommentMarks);
    if (kept.listRoom)
        m_listRooms.push_back(std::move(kept.listRoom));
    if (!kept.answerMaps.empty()) {
        size_t next = 0;
        forEachAnswerMap([&](auto& map) {
            map = std::move(*static_cast<std::remove_reference_t<decltype(map)>*>(kept.answerMaps[next++].get()));
        });
    }
    kept = Buffers();
    m_statements.clear();
    m_texts.clear();
    m_words.resize(0); // keeps its capacity, unlike clear()
    m_commentCloses.clear();
    m_statementLines.clear();
    m_lineCommentMarks.clear();
    m_blockCommentMarks.clear();
}

void DbcStatementScanner::keepBuffers() {
    Buffers& kept = keptBuffers();
    Buffers own;
    own.statements = std::move(m_statements);
    own.texts = std::move(m_texts);
    own.words = std::move(m_words);
    own.commentCloses = std::move(m_commentCloses);
    own.statementLines = std::move(m_statementLines);
    own.lineCommentMarks = std::move(m_lineCommentMarks);
    own.blockCommentMarks = std::move(m_blockCommentMarks);
    if (!m_listRooms.empty())
        own.listRoom = std::move(m_listRooms[0]);
    forEachAnswerMap([&](const auto& map) { own.answerMapBytes += map.bytes(); });
    const size_t bytes = own.bytes();
    if (bytes > mostKeptBytes(m_size) || bytes <= kept.bytes())
        return;
    // What the texts, list places and answers held is the model's now, or of
    // no use: only their room is kept.
    own.texts.clear();
    if (own.listRoom) {
        ListRoom& room = *own.listRoom;
        room.clear();
        room.order.clear();
        room.weights.clear();
    }
    forEachAnswerMap([&](auto& map) {
        map.clearKeepingRoom();
        own.answerMaps.push_back(std::make_shared<std::remove_reference_t<decltype(map)>>(std::move(map)));
    });
    kept = std::move(own);
}

size_t DbcStatementScanner::ListRoom::bytes() const {
    return places.capacity() * sizeof(ListPlaceScan) + steps.capacity() * sizeof(ListStep)
        + order.capacity() * sizeof(size_t) + weights.capacity() * sizeof(ListWeights)
        + readings.capacity() * sizeof(Candidate)
        + byKey.capacity() * sizeof(int) + taken.capacity() * sizeof(size_t);
}

void DbcStatementScanner::ListRoom::clear() {
    for (const size_t slot : taken)
        byKey[slot] = -1;
    taken.clear();
    places.clear();
    steps.clear();
}

size_t DbcStatementScanner::ListRoom::slotOf(const ListPlace& key) const {
    const uint64_t hash = (uint64_t(uint32_t(key.open)) * 0x9E3779B97F4A7C15ull)
        ^ (uint64_t(uint32_t(key.start)) * 0xC2B2AE3D27D4EB4Full) ^ (uint64_t(key.state) * 0x165667B19E3779F9ull);
    const size_t mask = byKey.size() - 1;
    size_t slot = size_t(hash >> 32) & mask;
    ++probes;
    while (byKey[slot] >= 0 && !(places[size_t(byKey[slot])].key == key)) {
        ++probes;
        slot = (slot + 1) & mask;
    }
    return slot;
}

int DbcStatementScanner::ListRoom::find(const ListPlace& key) const {
    return byKey.empty() ? -1 : byKey[slotOf(key)];
}

void DbcStatementScanner::ListRoom::add(ListPlaceScan place) {
    places.push_back(std::move(place));
    if (places.size() * 2 > byKey.size()) { // kept at most half full
        byKey.assign(std::max<size_t>(16, byKey.size() * 2), -1);
        taken.clear();
        for (size_t k = 0; k < places.size(); ++k) {
            const size_t slot = slotOf(places[k].key);
            byKey[slot] = int(k);
            taken.push_back(slot);
        }
        return;
    }
    const size_t slot = slotOf(places.back().key);
    byKey[slot] = int(places.size() - 1);
    taken.push_back(slot);
}

uint64_t DbcStatementScanner::hashProbes() {
    uint64_t probes = 0;
    forEachAnswerMap([&](const auto& map) {
        if constexpr (CountsProbes<std::decay_t<decltype(map)>>::value)
            probes += map.probes();
    });
    return probes;
}

} // namespace Common
