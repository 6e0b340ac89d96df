#pragma once
// Which send file each open send window keeps. Windows of one kind share
// nothing: the first one open keeps "<kind>_send.json", each further one open
// at the same time the next numbered file ("<kind>_send_2.json", ...). A
// window takes the lowest number free when it opens and gives it back when it
// closes, so the next window of that number opens that file again, also
// after a restart. GUI thread only.

#include <QString>
#include <cstdint>
#include <map>
#include <set>

class HxVciSendFileSlots {
public:
    // The lowest slot no open window of this kind holds; held from now on.
    int take(uint8_t windowType);
    // Gives a slot back; releasing one that is not held does nothing.
    void release(uint8_t windowType, int slot);

    // The slots of the program's send windows.
    static HxVciSendFileSlots& openWindows();

private:
    // By kind text: window types that share a kind share its files.
    std::map<QString, std::set<int>> m_held;
};
