#pragma once
// Positions put off by a look or a weighing that would nest too deep: kept
// out of the frames of the recursive callers, and settled one after another
// so that the stack stays small. Private to the statement scan.

#include <vector>

#include "dbc/DbcStatementScanner.h"

namespace Common {
namespace DbcScan {

// Keeps a position put off in `more`, out of the frames of the recursive
// callers, which grow with each local of their own.
[[gnu::noinline]] inline void keepPutOff(std::vector<int>& more, int position) {
    more.push_back(position);
}

// Takes the last position of `more` off it, out of the frames of the
// recursive callers.
[[gnu::noinline]] inline int lastPutOff(std::vector<int>& more) {
    const int position = more.back();
    more.pop_back();
    return position;
}

// Moves `more` onto `putOff`, out of the frames of the recursive callers.
[[gnu::noinline]] inline void takeMorePutOffs(std::vector<int>& putOff, std::vector<int>& more) {
    putOff.insert(putOff.end(), more.begin(), more.end());
    more.clear();
}

// Runs `whole` until it ends without putting a position off (in `putOffSlot`,
// and in `more` where a run put several off): each position put off is first
// settled by `settle`, the latest first, and `whole` then runs again, so the
// stack stays small however long the chain of positions that wait on each
// other.
template <typename Whole, typename Settle>
void settlingPutOffs(int& putOffSlot, Whole whole, Settle settle, std::vector<int>* more = nullptr) {
    std::vector<int> putOff;
    while (true) {
        if (putOff.empty())
            whole();
        else
            settle(putOff.back());
        if (putOffSlot >= 0) {
            putOff.push_back(putOffSlot);
            putOffSlot = -1;
            if (more && !more->empty())
                takeMorePutOffs(putOff, *more);
        } else if (putOff.empty()) {
            return;
        } else {
            putOff.pop_back();
        }
    }
}

} // namespace DbcScan
} // namespace Common
