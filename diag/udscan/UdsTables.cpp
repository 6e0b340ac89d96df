/*
 * Turns the hex text of a UDS request into a readable name and supplies the wording for negative
 * response codes. Two lookup tables sit inside functions as local statics, and callers get
 * references to them, never copies of the whole table. The name lookup normalises its input, then
 * walks the request table from the greatest key to the smallest until a key begins the text. Short
 * keys such as "22" stand beside longer ones such as "22F190" and act as the fallback for
 * identifiers without a name of their own. The response code table takes no part in that lookup;
 * it is handed out whole.
 */
#include "diag/udscan/UdsTables.h"

#include <QObject>

// The lookup compares normalised text with these keys character by character, so a key with a
// lower-case letter or a space could never match. An empty key would match every request and hide
// the "Custom Request" answer. The order of the entries below is free, because QMap sorts by key,
// but a key written twice would keep the later name. A service needs its bare two-digit key if
// requests with an unlisted sub-function or identifier are still to get a name: "1081" matches
// none of the "10.." entries and ends at "10".
const QMap<QString, QString>& udsRequestNameTable() {
    // The tr() calls run when this initialiser runs, on the first call of the function. The names
    // therefore stay in the language active at that moment, and a translator installed later does
    // not change them. Initialisation of a local static is thread-safe in C++, so two threads
    // making the first call together still build one table.
    static const QMap<QString, QString> table = {
        {"1001", QObject::tr("Session Control - Default")},
        {"1002", QObject::tr("Session Control - Programming")},
        {"1003", QObject::tr("Session Control - Extended")},
        {"1004", QObject::tr("Session Control - Safety System")},
        {"10", QObject::tr("Session Control")},
        {"1101", QObject::tr("ECU Reset - Hard Reset")},
        {"1102", QObject::tr("ECU Reset - Key Off/On")},
        {"1103", QObject::tr("ECU Reset - Soft Reset")},
        {"11", QObject::tr("ECU Reset")},
        {"14FFFFFF", QObject::tr("Clear All DTCs")},
        {"14", QObject::tr("Clear DTCs")},
        {"1901", QObject::tr("Read DTC - Num by Status Mask")},
        {"1902", QObject::tr("Read DTC - by Status Mask")},
        {"190A", QObject::tr("Read DTC - Supported DTCs")},
        {"19", QObject::tr("Read DTC Information")},
        {"22F187", QObject::tr("Read - Boot SW P/N")},
        {"22F188", QObject::tr("Read - App SW P/N")},
        {"22F189", QObject::tr("Read - Data SW P/N")},
        {"22F18A", QObject::tr("Read - Supplier ECU HW P/N")},
        {"22F18B", QObject::tr("Read - Customer ECU HW P/N")},
        {"22F18C", QObject::tr("Read - ECU Serial Number")},
        {"22F190", QObject::tr("Read - VIN")},
        {"22F191", QObject::tr("Read - Supplier Identifier")},
        {"22F192", QObject::tr("Read - ECU HW Version")},
        {"22F193", QObject::tr("Read - System Name")},
        {"22F194", QObject::tr("Read - App SW Version")},
        {"22F195", QObject::tr("Read - Boot SW Version")},
        {"22F197", QObject::tr("Read - Active Session")},
        {"22F198", QObject::tr("Read - ECU Manufacturing Date")},
        {"22F199", QObject::tr("Read - ECU Installation Date")},
        {"22", QObject::tr("Read Data By ID")},
        {"2701", QObject::tr("Security Access - Request Seed (L1)")},
        {"2702", QObject::tr("Security Access - Send Key (L1)")},
        {"2703", QObject::tr("Security Access - Request Seed (L2)")},
        {"2704", QObject::tr("Security Access - Send Key (L2)")},
        {"27", QObject::tr("Security Access")},
        {"2EF190", QObject::tr("Write - VIN")},
        {"2E", QObject::tr("Write Data By ID")},
        {"3101", QObject::tr("Routine Control - Start")},
        {"3102", QObject::tr("Routine Control - Stop")},
        {"3103", QObject::tr("Routine Control - Get Results")},
        {"31", QObject::tr("Routine Control")},
        {"3E00", QObject::tr("Tester Present - Zero Subfunction")},
        {"3E80", QObject::tr("Tester Present - Suppress PosResp")},
        {"3E", QObject::tr("Tester Present")},
        {"8501", QObject::tr("Control DTC - On")},
        {"8502", QObject::tr("Control DTC - Off")},
        {"85", QObject::tr("Control DTC Setting")},
    };
    // The reference stays valid until static objects are destroyed at program exit, so callers may
    // keep it, but not use it from destructors that run later than the table's own.
    return table;
}

// The codes have gaps: 0x23 and 0x8E, for example, have no entry. A caller must use find() and
// compare with end() before reading, since operator[] is not available on a const map and at()
// throws for an absent code. Code 0x00 is present although it means success, so a loop over the
// whole table meets it first. Unlike the QMap above, std::map keeps the first of two entries
// written with the same code.
const std::map<uint8_t, NrcInfo>& standardNrcTable() {
    // As with the request names, both texts of each entry are translated once, when the table is
    // built, so the user's translator has to be installed before the first call.
    static const std::map<uint8_t, NrcInfo> table = {
        {0x00, {QObject::tr("Positive Response"),
                QObject::tr("This is not an error code, but represents a positive response. Should not be in this list normally.")}},
        {0x10, {QObject::tr("General Reject"),
                QObject::tr("The server rejects the request for a reason not covered by other specific NRCs.")}},
        {0x11, {QObject::tr("Service Not Supported"),
                QObject::tr("The requested service is not supported by the server.")}},
        {0x12, {QObject::tr("Sub-function Not Supported"),
                QObject::tr("The requested sub-function is not supported or is invalid.")}},
        {0x13, {QObject::tr("Incorrect Message Length Or Invalid Format"),
                QObject::tr("The request message length is incorrect or the format is invalid.")}},
        {0x14, {QObject::tr("Response Too Long"),
                QObject::tr("The response message would exceed the available buffer size or transport layer capacity.")}},
        {0x21, {QObject::tr("Busy Repeat Request"),
                QObject::tr("The server is busy. The client should try sending the request again later.")}},
        {0x22, {QObject::tr("Conditions Not Correct"),
                QObject::tr("The server cannot perform the request due to incorrect operating conditions (e.g., vehicle speed, engine state).")}},
        {0x24, {QObject::tr("Request Sequence Error"),
                QObject::tr("The request was received in an incorrect sequence (e.g., sending a key before requesting a seed).")}},
        {0x25, {QObject::tr("No Response From Subnet Component"),
                QObject::tr("A component on a sub-network failed to respond in time.")}},
        {0x26, {QObject::tr("Failure Prevents Execution Of Requested Action"),
                QObject::tr("A failure condition prevents the server from executing the requested action.")}},
        {0x31, {QObject::tr("Request Out Of Range"),
                QObject::tr("A parameter in the request is out of its valid range.")}},
        {0x33, {QObject::tr("Security Access Denied"),
                QObject::tr("The client does not have the required security access level to perform the request.")}},
        {0x35, {QObject::tr("Invalid Key"),
                QObject::tr("The key sent by the client does not match the server's computed key.")}},
        {0x36, {QObject::tr("Exceeded Number Of Attempts"),
                QObject::tr("The client has tried to gain security access too many times.")}},
        {0x37, {QObject::tr("Required Time Delay Not Expired"),
                QObject::tr("The client must wait for a specific time delay before attempting security access again.")}},
        {0x70, {QObject::tr("Upload/Download Not Accepted"),
                QObject::tr("The server rejected the upload or download request.")}},
        {0x71, {QObject::tr("Transfer Data Suspended"),
                QObject::tr("The data transfer was suspended, possibly due to an error.")}},
        {0x72, {QObject::tr("General Programming Failure"),
                QObject::tr("An error occurred during a programming or flashing sequence.")}},
        {0x73, {QObject::tr("Wrong Block Sequence Counter"),
                QObject::tr("The block sequence counter in the transfer data request is incorrect.")}},
        {0x78, {QObject::tr("Request Correctly Received - Response Pending"),
                QObject::tr("The server has received the request but the action is not yet complete. The client should wait and may receive a final response later.")}},
        {0x7E, {QObject::tr("Sub-function Not Supported In Active Session"),
                QObject::tr("The requested sub-function is not supported in the currently active diagnostic session.")}},
        {0x7F, {QObject::tr("Service Not Supported In Active Session"),
                QObject::tr("The requested service is not supported in the currently active diagnostic session.")}},
        {0x81, {QObject::tr("RPM Too High"),
                QObject::tr("The engine speed is too high to perform the requested action.")}},
        {0x82, {QObject::tr("RPM Too Low"),
                QObject::tr("The engine speed is too low to perform the requested action.")}},
        {0x83, {QObject::tr("Engine Is Running"),
                QObject::tr("The engine is running, preventing the requested action.")}},
        {0x84, {QObject::tr("Engine Is Not Running"),
                QObject::tr("The engine is not running, preventing the requested action.")}},
        {0x85, {QObject::tr("Engine Run Time Too Low"),
                QObject::tr("The engine has not been running long enough.")}},
        {0x86, {QObject::tr("Temperature Too High"),
                QObject::tr("A temperature reading is too high.")}},
        {0x87, {QObject::tr("Temperature Too Low"),
                QObject::tr("A temperature reading is too low.")}},
        {0x88, {QObject::tr("Vehicle Speed Too High"),
                QObject::tr("The vehicle speed is too high.")}},
        {0x89, {QObject::tr("Vehicle Speed Too Low"),
                QObject::tr("The vehicle speed is too low.")}},
        {0x8A, {QObject::tr("Throttle/Pedal Too High"),
                QObject::tr("The throttle or pedal position is too high.")}},
        {0x8B, {QObject::tr("Throttle/Pedal Too Low"),
                QObject::tr("The throttle or pedal position is too low.")}},
        {0x8C, {QObject::tr("Transmission Not In Neutral"),
                QObject::tr("The transmission is not in neutral.")}},
        {0x8D, {QObject::tr("Transmission Not In Gear"),
                QObject::tr("The transmission is not in gear.")}},
        {0x8F, {QObject::tr("Brake Switch(es) Not Closed"),
                QObject::tr("The brake is not applied.")}},
        {0x90, {QObject::tr("Shifter Lever Not In Park"),
                QObject::tr("The gear shifter is not in Park.")}},
        {0x91, {QObject::tr("Torque Converter Clutch Locked"),
                QObject::tr("The torque converter clutch is locked.")}},
        {0x92, {QObject::tr("Voltage Too High"),
                QObject::tr("The vehicle's battery voltage is too high.")}},
        {0x93, {QObject::tr("Voltage Too Low"),
                QObject::tr("The vehicle's battery voltage is too low.")}},
    };
    return table;
}

// Matches on characters, not on whole bytes or on a parsed request. "22 f1 90" becomes "22F190"
// and gives "Read - VIN"; "22 F1 A0" fails on every longer "22.." key and gives "Read Data By ID";
// "31 01 FF 00" gives "Routine Control - Start", since what follows the key is ignored. A
// half-typed request works too: "22F1" is shorter than the identifier keys, so it falls through to
// "22", while a lone "2" matches nothing.
QString lookupUdsRequestName(const QString& pduHex) {
    // Tests the text as passed in, before spaces are removed. A text made of spaces alone gets
    // past this line, becomes empty below, matches no key and ends as "Custom Request".
    if (pduHex.isEmpty())
        return QObject::tr("Unnamed Request");
    // Works on a copy because remove() edits the string in place and the caller's text is const.
    QString text = pduHex;
    // Removes the space character alone. A tab, or a prefix such as "0x", stays in the text and,
    // standing at the front, prevents every match.
    text.remove(QLatin1Char(' '));
    text = text.toUpper();
    // A key sorts after every key that is its prefix, so the first prefix
    // met from the greatest key down is the longest one.
    const QMap<QString, QString>& table = udsRequestNameTable();
    // Starts at constEnd(), which must not be dereferenced, and stops once the first entry has
    // been tested. For "3E80" the walk meets "3E80" before "3E"; going upwards, "3E" would win and
    // the more specific name would never appear. The cost is one pass over the table at worst,
    // when nothing matches.
    for (auto it = table.constEnd(); it != table.constBegin();) {
        // Stepping back before the read keeps the iterator on a real entry: the first step leaves
        // the end position, and the loop condition has already ruled out stepping below the
        // beginning.
        --it;
        if (text.startsWith(it.key()))
            return it.value();
    }
    return QObject::tr("Custom Request");
}
