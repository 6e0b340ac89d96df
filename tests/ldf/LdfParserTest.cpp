// The reader's rules over small inline descriptions: each row says whether
// the text loads and which line the log must hold.

#include "LdfTestText.h"

#include <gtest/gtest.h>

using namespace LdfTest;

namespace {

// Severity grows with the number. LIN 1.3's last check counts on that when it looks for any
// captured line with a level of at least Warning, so a new level has to keep the order.
constexpr int Debug = 0, Info = 1, Warning = 2, Error = 3;

// One row of an outcome table. Rows are filled by position, so a member added or moved here shifts
// the values of the tables below. The level goes with the message: the same words logged at
// another level do not satisfy the row.
struct OutcomeCase {
    const char* label;
    // Section name to the text that takes the place of the default one. An entry replaces its
    // section whole, an empty text leaves the section out, and {} loads the default description
    // unchanged.
    Overrides overrides;
    bool loads;
    int level;
    // A null pointer skips the log check and leaves the load result as the row's one demand.
    const char* message;
};

// Loads each row by itself and compares both the result and the log. The checks are EXPECT, not
// ASSERT, so one failing row does not hide the rows after it; the label and the dumped log tell
// which row failed and what the reader said instead. The tables in this file leave the dialect at
// Base.
void expectOutcomes(const std::vector<OutcomeCase>& cases, Dialect dialect = Dialect::Base) {
    for (const OutcomeCase& c : cases) {
        const Loaded loaded = load(c.overrides, dialect);
        EXPECT_EQ(loaded.ok, c.loads) << c.label << "\n" << loaded.dump();
        // Rows give either a whole line or just its front, as with "LDF file parsed successfully"
        // with and without the file name, so the message need only be part of a logged line.
        if (c.message)
            EXPECT_TRUE(loaded.logged(c.message, c.level)) << c.label << ": missing '" << c.message << "'\n"
                                                           << loaded.dump();
    }
}

// An override replaces the header completely, so a test that wants to add one line to it starts
// from this copy and appends.
const std::string kHeader21 = defaultSection("header");

// A missing version or a missing Frames, Schedule_tables or Nodes section refuses the file, while
// an unreadable speed or a missing channel name falls back to a default. A speed in bps is not
// converted: 19200 bps gives the 19.2 default with a warning because the unit is not understood,
// not because the numbers agree.
TEST(LdfParserFrame, HeaderAndSectionOutcomes) {
    expectOutcomes({
        {"default text loads", {}, true, Info, "LDF file parsed successfully: inline.ldf"},
        {"speed in bps is not understood",
         {{"header", "LIN_protocol_version = \"2.1\";\nLIN_speed = 19200 bps;\n"}},
         true, Warning, "LIN speed not found in LDF file, using default 19.2 kbps"},
        {"version only inside a block comment",
         {{"header", "/* LIN_protocol_version = \"2.1\"; */\nLIN_speed = 19.2 kbps;\n"}},
         false, Error, "LIN protocol version not found in LDF file"},
        {"version only inside a line comment",
         {{"header", "// LIN_protocol_version = \"2.1\";\nLIN_speed = 19.2 kbps;\n"}},
         false, Error, "LIN protocol version not found in LDF file"},
        {"no channel name", {}, true, Debug, "Channel name not found in LDF file, using default"},
        // The next section's head ends the section left open: the "{" put
        // in opens a section of its own, skipped, and the braces are named.
        {"unclosed Nodes block", {{"Nodes", "Master: M, 5 ms; Slaves: S1; Extra {"}}, true, Warning,
         "Missing '}' of 'Nodes' on line 5: the block ends before the next head 'Signals'"},
        {"no Frames section", {{"Frames", ""}}, false, Error, "Frames section not found in LDF file"},
        {"no Schedule_tables section", {{"Schedule_tables", ""}}, false, Error,
         "Schedule tables section not found in LDF file"},
        {"no Nodes section", {{"Nodes", ""}}, false, Error, "Nodes section not found in LDF file"},
    });
}

TEST(LdfParserFrame, HeaderValues) {
    // The override has to repeat version and speed, since nothing of the default header remains.
    // Every value differs from what a header without it would give, so a field that was not read
    // cannot pass by luck.
    const Loaded loaded = load({{"header", "LIN_protocol_version = \"2.2\";\nLIN_speed = 10.417 kbps;\n"
                                           "Channel_name = \"Body\";\nLDF_file_revision = \"1.2.3\";\n"
                                           "LIN_sig_byte_order_big_endian;\n"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    EXPECT_DOUBLE_EQ(loaded.data().linSpeedKbps, 10.417);
    EXPECT_EQ(loaded.data().channelName, "Body");
    EXPECT_EQ(loaded.data().fileRevision, "1.2.3");
    EXPECT_TRUE(loaded.data().sigByteOrderBigEndian);
    EXPECT_EQ(loaded.data().protocolVersion, LdfProtocolLin22);

    // The same fields with nothing in the header to set them: the name falls back to "LIN" and the
    // byte order flag stays false.
    const Loaded plain = load(Overrides{});
    EXPECT_EQ(plain.data().channelName, "LIN");
    EXPECT_FALSE(plain.data().sigByteOrderBigEndian);
}

// A header text is read from "Keyword = text" however its blanks fall; any
// other value is no text, and the default name stands.
TEST(LdfParserFrame, ChannelNameLayouts) {
    // An expected "LIN" means the item was refused and the default stood. The empty text is the
    // edge case: "" is a text, so it yields an empty name and not the default. Blanks around the
    // "=" do not matter, but the two blanks inside "Two  words" are kept.
    const struct {
        const char* item;
        const char* name;
    } cases[] = {
        {"Channel_name=\"Body\";", "Body"},
        {"Channel_name  =\t \"Body\" ;", "Body"},
        {"Channel_name = \"Two  words\";", "Two  words"},
        {"Channel_name = \"\";", ""},
        {"Channel_name = Body;", "LIN"},
        {"Channel_name = \"a\" \"b\";", "LIN"},
        {"Channel_name == \"Body\";", "LIN"},
        {"Channel_name \"Body\";", "LIN"},
    };
    for (const auto& c : cases) {
        const Loaded loaded =
            load({{"header", std::string("LIN_protocol_version = \"2.1\";\nLIN_speed = 19.2 kbps;\n") + c.item + "\n"}});
        // Loading has to succeed in every row, the malformed ones included: a channel name that
        // cannot be read costs the name and not the file.
        ASSERT_TRUE(loaded.ok) << c.item << "\n" << loaded.dump();
        EXPECT_EQ(loaded.data().channelName, QString::fromUtf8(c.name)) << c.item;
    }
}

// One parser object is loaded twice on purpose. Entries are looked up by name, so a map that is
// not emptied at the start of a load would mix signals of the previous file into the next one
// without any error.
TEST(LdfParserFrame, SecondLoadStartsFromEmptyMaps) {
    Common::LdfParser parser;
    // Extra can be in no frame of the default text, because a frame naming an unknown signal would
    // refuse the second load. It is therefore seen in signalMap alone, which is filled from the
    // Signals section whether or not a frame uses the signal.
    ASSERT_TRUE(parser.loadText(ldfText({{"Signals", "A: 8, 0, M, S1;\nB: 4, 0, S1, M;\nErr: 1, 0, S1, M;\n"
                                                     "Extra: 1, 0, M, S1;"}})));
    EXPECT_TRUE(parser.signalMap.contains(QStringLiteral("Extra")));
    ASSERT_TRUE(parser.loadText(ldfText()));
    EXPECT_FALSE(parser.signalMap.contains(QStringLiteral("Extra")));
    EXPECT_EQ(parser.ldfData.frames.size(), 2);
}

// A section is the first block at the top level whose statement is the
// name: never a word inside another block, a text or a comment.
TEST(LdfParserFrame, ExtractSectionFindsTheFirstSectionThatStartsAStatement) {
    struct Case {
        const char* content;
        const char* body; // nullptr: not found
    };
    // The body comes back without its outer braces and outer blanks, with nested blocks intact:
    // "Nodes { b { c } d }" gives "b { c } d". Names match as whole words, so MyNodes and Nodes_x
    // are passed over, and "x = Nodes;" is a value, not a head. Comments are still in these texts,
    // so the function itself has to step over them, even between the name and its "{".
    const Case cases[] = {
        {"MyNodes { x } Nodes { y }", "y"},
        {"Outer { Nodes { inner } } Nodes { top }", "top"},
        {"Nodes { b { c } d }", "b { c } d"},
        {"Nodes{y}", "y"},
        {"Nodes\n\n{ y }", "y"},
        {"Nodes /* first */ { y } Nodes { second }", "y"},
        {"// Nodes { commented }\nNodes { y }", "y"},
        {"/* Nodes { commented } */ Nodes { y }", "y"},
        {"Channel_name = \"Nodes { x }\"; Nodes { y }", "y"},
        // Node lines hold no text: a quote there is part of a word.
        {"Channel_name = \"Nodes\"; Nodes { \"}\" }", "\""},
        {"x = Nodes; Nodes { y }", "y"},
        {"Nodes_x { a } Nodes { y }", "y"},
        {"Outer { Nodes { inner } }", nullptr},
        {"Channel_name = \"Nodes {\";", nullptr},
        {"Nodes;", nullptr},
    };
    for (const Case& c : cases) {
        QString body;
        const bool found = Common::LdfParser::extractSection(QString::fromUtf8(c.content), QStringLiteral("Nodes"), body);
        // The body is compared just for rows that expect a section; what it holds after a failed
        // search is not fixed by this test.
        EXPECT_EQ(found, c.body != nullptr) << c.content;
        if (c.body)
            EXPECT_EQ(body, QString::fromUtf8(c.body)) << c.content;
    }
}

// A header item without its ";" right before a section is read up to the
// section's name with a warning, not taken for part of the section's name.
TEST(LdfParserFrame, AHeaderItemWithoutItsSemicolonEndsAtTheNextSection) {
    // The line break after "kbps" does not end the item; the next section's name does. The speed
    // differs from the 19.2 default so that the check below proves the value was read and not
    // merely replaced.
    const Loaded loaded = load({{"header", "LIN_protocol_version = \"2.1\";\nLIN_speed = 10.4 kbps\n"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    EXPECT_DOUBLE_EQ(loaded.data().linSpeedKbps, 10.4);
    EXPECT_TRUE(loaded.logged("Missing ';' at the end of: LIN_speed = 10.4 kbps", Warning)) << loaded.dump();
}

// The file is read whole up to the limit, and one byte more tells the caller
// it is too large.
TEST(LdfParserFrame, ReadAtMostStopsOneByteAfterTheLimit) {
    QFile file(QStringLiteral("read-at-most.ldf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One hundred bytes, so that the limits below fall well above, exactly on, just under and far
    // under the file's size.
    file.write(QByteArray(100, 'x'));
    file.close();
    // The result is the smaller of the file size and limit + 1. With limit 100 all 100 bytes come
    // back and the size does not exceed the limit; with 99 there are again 100 bytes, but now one
    // more than allowed; with 10 reading stops at 11. A caller therefore compares the size with
    // the limit to tell a full file from one that is too large.
    for (const auto& [limit, expected] : std::vector<std::pair<qint64, int>>{{1000, 100}, {100, 100}, {99, 100}, {10, 11}}) {
        // Opened anew for each row: reading moves the position, and QFile refuses to open a file
        // that is already open, so the close at the end of the loop is needed too.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(Common::LdfParser::readAtMost(file, limit).size(), expected) << limit;
        file.close();
    }
}

TEST(LdfParserFrame, FileEncodingsAreDetected) {
    // The single byte 0xFC is ü in Latin-1 but cannot occur in UTF-8, so detection without a named
    // encoding has to turn away from UTF-8 here.
    const QByteArray latin1 = QByteArray("Channel_name = \"Gr") + char(0xFC) + "n\";";
    EXPECT_EQ(Common::LdfParser::decodeFileBytes(latin1, QString()), QString::fromUtf8("Channel_name = \"Grün\";"));
    const QByteArray utf8 = QString::fromUtf8("\xEF\xBB\xBFÜ").toUtf8();
    // The three leading bytes are the UTF-8 byte order mark. They select the encoding and must not
    // stay in the text, where they would stand in front of the first keyword.
    EXPECT_EQ(Common::LdfParser::decodeFileBytes(QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("Ü").toUtf8(), QString()),
              QString::fromUtf8("Ü"));
    EXPECT_EQ(Common::LdfParser::decodeFileBytes(QString::fromUtf8("Grün").toUtf8(), QString()), QString::fromUtf8("Grün"));
    // Cut short inside a character: still UTF-8, the lost character marked, not dropped.
    EXPECT_EQ(Common::LdfParser::decodeFileBytes(QByteArray("Gr\xC3"), QString()), QStringLiteral("Gr") + QChar(0xFFFD));
    // The same bytes with the encoding named by the caller give the same text as detection did.
    EXPECT_EQ(Common::LdfParser::decodeFileBytes(latin1, QStringLiteral("ISO-8859-1")),
              QString::fromUtf8("Channel_name = \"Grün\";"));
    // Captures from here on, so it has to exist before the call with the unknown codec. That call
    // still returns text: a wrong encoding name costs a warning, not the file.
    HxTest::LogCapture capture;
    EXPECT_EQ(Common::LdfParser::decodeFileBytes(QByteArray("abc"), QStringLiteral("no-such-codec")), "abc");
    EXPECT_TRUE(capture.contains("Failed to find codec for encoding no-such-codec, trying system default", Warning));
    (void)utf8;
}

// --- nodes and attributes ---------------------------------------------------

TEST(LdfParserNodes, MasterTimingIsCopiedToSlaves) {
    // The file gives time base and jitter once, on the master's line. The reader writes them into
    // the slaves as well, so code that holds a slave node needs no way back to the master.
    const Loaded loaded = load({{"Nodes", "Master: M, 10 ms, 0.1 ms;\nSlaves: S1;"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    EXPECT_DOUBLE_EQ(loaded.data().master.timeBaseMs, 10.0);
    EXPECT_DOUBLE_EQ(loaded.data().master.jitterMs, 0.1);
    EXPECT_EQ(loaded.data().master.role, LdfNode::Master);
    EXPECT_DOUBLE_EQ(loaded.data().slaves[QStringLiteral("S1")].timeBaseMs, 10.0);
    EXPECT_DOUBLE_EQ(loaded.data().slaves[QStringLiteral("S1")].jitterMs, 0.1);

    // With both numbers left out the file still loads, with a time base of 5 ms and no jitter.
    const Loaded bare = load({{"Nodes", "Master: M;\nSlaves: S1;"}});
    ASSERT_TRUE(bare.ok) << bare.dump();
    EXPECT_DOUBLE_EQ(bare.data().master.timeBaseMs, 5.0);
    EXPECT_DOUBLE_EQ(bare.data().master.jitterMs, 0.0);
}

TEST(LdfParserNodes, SlaveListsInAnySeparatorGiveTheSameSlaves) {
    // Both slaves get attributes because a LIN 2.1 slave without a protocol version refuses the
    // file, which would hide what the list forms do. The NADs differ to keep duplicate warnings
    // out.
    const std::string attributes =
        "S1 { LIN_protocol = \"2.1\"; configured_NAD = 1; }\nS2 { LIN_protocol = \"2.1\"; configured_NAD = 2; }";
    // Commas, blanks and a mix of both separate names. The last list names S2 twice and still
    // yields one S2, as slaves are stored by name.
    for (const char* list : {"Slaves: S2, S1;", "Slaves: S2 S1;", "Slaves: S2 ,  S1 , S2;"}) {
        const Loaded loaded = load({{"Nodes", std::string("Master: M;\n") + list}, {"Node_attributes", attributes}});
        ASSERT_TRUE(loaded.ok) << list << loaded.dump();
        // The names come back sorted, not in file order: the lists start with S2, yet S1 is first.
        EXPECT_EQ(loaded.data().slaves.keys(), (QStringList{"S1", "S2"})) << list;
    }
}

TEST(LdfParserNodes, AttributeOutcomes) {
    // Replaces the Node_attributes section alone, leaving the default text to declare the slave S1
    // that the messages name.
    const auto attrs = [](const std::string& s1) { return Overrides{{"Node_attributes", s1}}; };
    // A slave that ends up without a protocol version refuses the file; a bad or missing NAD,
    // response error or product number leaves a warning. Two rows load the same 0x1G text because
    // it causes two messages: the value is refused, and the node then has no NAD. 0x100000000 is
    // the first value past 32 bits and has to be refused, not cut down to 0. In the ISO row P2_min
    // is given and the other three are not, hence one true and three false.
    expectOutcomes({
        {"no Node_attributes in LIN 2.1", {{"Node_attributes", ""}}, false, Error,
         "LIN protocol version not specified for slave node S1"},
        {"no Node_attributes, validation names the slave", {{"Node_attributes", ""}}, false, Error,
         "Failed to validate slave node: S1"},
        {"slave missing from Node_attributes", attrs("Other { LIN_protocol = \"2.1\"; }"), false, Error,
         "No attributes section found for node S1"},
        {"node block without LIN_protocol", attrs("S1 { configured_NAD = 1; }"), false, Error,
         "LIN protocol version not found for node S1"},
        // A NAD that does not read costs that attribute alone.
        {"NAD that is no number", attrs("S1 { LIN_protocol = \"2.1\"; configured_NAD = 0x1G; }"), true,
         Warning, "Invalid configured NAD value for node S1: 0x1G"},
        {"bad initial NAD", attrs("S1 { LIN_protocol = \"2.1\"; configured_NAD = 1; initial_NAD = 9a; }"), true,
         Warning, "Invalid initial NAD value for node S1: 9a"},
        {"NAD beyond 32 bits", attrs("S1 { LIN_protocol = \"2.1\"; configured_NAD = 0x100000000; }"), true,
         Warning, "Invalid configured NAD value for node S1: 0x100000000"},
        {"bad NAD leaves the node without one", attrs("S1 { LIN_protocol = \"2.1\"; configured_NAD = 0x1G; }"), true,
         Warning, "Configured NAD not specified for slave node S1"},
        {"no NAD and no response error", attrs("S1 { LIN_protocol = \"2.1\"; }"), true, Warning,
         "Configured NAD not specified for slave node S1"},
        {"no response error signal", attrs("S1 { LIN_protocol = \"2.1\"; configured_NAD = 1; }"), true, Warning,
         "Response error signal not specified for slave node S1"},
        {"supplier beyond 0x7FFF", attrs("S1 { LIN_protocol = \"2.1\"; product_id = 0x8000, 1, 1; }"), true, Warning,
         "Node S1 has supplier ID 0x8000 exceeding recommended maximum 0x7FFF"},
        {"function beyond 0xFF in the base reader", attrs("S1 { LIN_protocol = \"2.1\"; product_id = 1, 0x100, 1; }"),
         true, Warning, "Node S1 has function ID 0x100 exceeding recommended maximum 0xFF"},
        {"ISO timing incomplete, protocol in lower case",
         attrs("S1 { LIN_protocol = \"iso17987:2016\"; configured_NAD = 1; P2_min = 20 ms; }"), true, Warning,
         "ISO17987 node S1 missing timing parameters: P2_min=true, ST_min=false, N_As=false, N_Cr=false"},
    });
}

TEST(LdfParserNodes, AttributeValues) {
    // Packs the tolerated forms into one node: an unquoted protocol version, a product_id of two
    // numbers, P2_min given twice, and configurable frames with and without an identifier. N_Cr is
    // left out so that its default can be seen.
    const Loaded loaded = load({{"Node_attributes",
                                 "S1 { LIN_protocol = 2.1; configured_NAD = 0x0A; product_id = 0x1E, 0x0201;\n"
                                 "response_error = Err; P2_min = 20 ms; ST_min = 5.5 ms; N_As_timeout = 900 ms;\n"
                                 "P2_min = 30 ms; configurable_frames { FA = 0x1234; FB; } }"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    const LdfNodeAttributes& a = loaded.data().slaves[QStringLiteral("S1")].attributes;
    EXPECT_EQ(a.linProtocol, "2.1");
    EXPECT_EQ(a.configuredNad, 10);
    EXPECT_EQ(a.initialNad, 10); // none given: equals the configured NAD
    // A product_id without variant keeps supplier and function.
    EXPECT_EQ(a.supplierId, 0x1E);
    // Above the recommended 0xFF, yet kept as written: the limit leads to a warning and does not
    // cut the value to its low byte.
    EXPECT_EQ(a.functionId, 0x0201);
    EXPECT_EQ(a.variant, 0);
    EXPECT_EQ(a.responseErrorSignal, "Err");
    EXPECT_DOUBLE_EQ(a.p2MinMs, 30.0); // the later assignment wins
    EXPECT_DOUBLE_EQ(a.stMinMs, 5.5);
    EXPECT_DOUBLE_EQ(a.nAsTimeoutMs, 900.0);
    // Not in the text above, so this is the value a node has when the file gives no N_Cr timeout.
    EXPECT_DOUBLE_EQ(a.nCrTimeoutMs, 1000.0);
    EXPECT_EQ(a.configurableFrames, (QStringList{"FA", "FB"}));

    // The initial NAD is given here and differs from the configured one, which shows that copying
    // the configured NAD happens just when the file gives no initial NAD.
    const Loaded leadingZero = load({{"Node_attributes", "S1 { LIN_protocol = \"2.1\"; configured_NAD = 010; "
                                                   "initial_NAD = 0x7F; response_error = Err; }"}});
    ASSERT_TRUE(leadingZero.ok);
    EXPECT_EQ(leadingZero.data().slaves[QStringLiteral("S1")].attributes.configuredNad, 10); // never octal
    EXPECT_EQ(leadingZero.data().slaves[QStringLiteral("S1")].attributes.initialNad, 0x7F);
}

// Nodes are compared in name order, not in the order of the Slaves line. The list is S2, S1, but
// S1 is met first and keeps the address, so the warning names S2. That makes the message the same
// however the file lists its slaves.
TEST(LdfParserNodes, DuplicateNadsAreWarnedInNameOrder) {
    const Overrides twoSlaves = {{"Nodes", "Master: M;\nSlaves: S2, S1;"}};
    Overrides sameNad = twoSlaves;
    sameNad["Node_attributes"] = "S1 { LIN_protocol = \"2.1\"; configured_NAD = 0x10; }\n"
                                 "S2 { LIN_protocol = \"2.1\"; configured_NAD = 0x10; }";
    const Loaded loaded = load(sameNad);
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    EXPECT_TRUE(loaded.logged("Duplicate NAD 0x10 found for node S2", Warning)) << loaded.dump();

    // A node without a configured NAD counts as having NAD 0, so two such nodes collide with each
    // other and are reported as 0x00.
    Overrides noNad = twoSlaves;
    noNad["Node_attributes"] = "S1 { LIN_protocol = \"2.1\"; }\nS2 { LIN_protocol = \"2.1\"; }";
    EXPECT_TRUE(load(noNad).logged("Duplicate NAD 0x00 found for node S2", Warning));
}

// --- signals, encodings and representation ---------------------------------

TEST(LdfParserSignals, SignalLineForms) {
    // FA is widened to 4 bytes because it now carries A in bits 0 to 7 and the 16-bit Arr in bits
    // 8 to 23. Split breaks its line in mid-definition, and the comment line between the signals
    // must not be read as one.
    const Loaded loaded = load({{"Signals", "A: 8, 0, M, S1, S2, S3; // headlamp level\n"
                                            "B: 4, 0xA, S1, M;\n"
                                            "Err: 1, 0, S1;\n"
                                            "Arr: 16, {  0x12 , 52  }, M, S1;\n"
                                            "// a comment line is not a signal\n"
                                            "Split: 8,\n 0, M, S1;"},
                                {"Frames", "FA: 0x10, M, 4 { A, 0; Arr, 8; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    // The catalogue holds the definitions as the Signals section gives them. Frames hold their own
    // signals with a raw value, which is why Arr is looked up in both places.
    const auto& catalogue = loaded.parser->signalMap;
    EXPECT_EQ(catalogue[QStringLiteral("A")].subscribers, (QStringList{"S1", "S2", "S3"}));
    EXPECT_EQ(catalogue[QStringLiteral("A")].comment, "headlamp level");
    EXPECT_EQ(catalogue[QStringLiteral("B")].initialRawValue(), 0xAu);
    EXPECT_TRUE(catalogue[QStringLiteral("Err")].subscribers.isEmpty()); // a signal nobody reads is kept
    EXPECT_EQ(catalogue[QStringLiteral("Arr")].initValueText, "{0x12, 52}"); // however it is laid out
    // An array's first element is its lowest byte. Arr starts as {0x12, 52}, 52 is 0x34, and 0x12
    // + 0x34 * 256 gives 0x3412.
    EXPECT_EQ(loaded.data().frames[QStringLiteral("FA")].frameSignals[QStringLiteral("Arr")].value, 0x3412u);
    // A definition ends at its ";", wherever the line ends.
    EXPECT_EQ(catalogue[QStringLiteral("Split")].subscribers, QStringList{"S1"});
    // Neither the comment line nor the split definition may leave a warning behind. Finding the
    // right signals alone would not show that a piece of text had been tried as a signal and
    // dropped.
    EXPECT_FALSE(loaded.logged("Invalid signal format", Warning)) << loaded.dump();
}

TEST(LdfParserSignals, BracesInLineCommentsDoNotCutTheSignalBlock) {
    // A "}" in a comment used to close the block early, and a commented-out
    // block header was taken for the section: both lost every later signal.
    const Loaded loaded = load({{"header", kHeader21 + "// Signals { old layout }\n"},
                                {"Signals", "A: 8, 0, M, S1; // level } of the lamp\n"
                                            "B: 4, 0, S1, M; // {\n"
                                            "Err: 1, 0, S1, M;"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    const auto& catalogue = loaded.parser->signalMap;
    // Exactly the three signals: nothing from the commented-out block in the header, and nothing
    // lost after the "}" in A's comment.
    EXPECT_EQ(catalogue.keys(), (QStringList{"A", "B", "Err"}));
    // A comment's braces do not count as structure, but its text is still stored, unchanged, with
    // the signal on whose line it stands. Err has no comment and must not inherit B's.
    EXPECT_EQ(catalogue[QStringLiteral("A")].comment, "level } of the lamp");
    EXPECT_EQ(catalogue[QStringLiteral("B")].comment, "{");
    EXPECT_EQ(catalogue[QStringLiteral("Err")].comment, "");
}

TEST(LdfParserSignals, SignalOutcomes) {
    // A size that does not read refuses the file here, while an initial value that does not read
    // is named and the file still loads. Diagnostic signals may have up to 64 bits, so 64 and 65
    // sit on either side of the limit. 4294967296 is 2 to the power of 32 and would turn into 0 if
    // it were cut to 32 bits before the check. Unknown encodings, unknown signals and malformed
    // representations each cost their own entry and a warning.
    expectOutcomes({
        {"a signal without its ';' ends where the next one begins",
         {{"Signals", "A: 8, 0, M, S1\nB: 4, 0, S1, M;\nErr: 1, 0, S1, M;"}}, true, Warning,
         "Missing ';' at the end of: A: 8, 0, M, S1"},
        {"a signal without its ';' ends where the next one begins on the same line",
         {{"Signals", "A: 8, 0, M, S1 B: 4, 0, S1, M;\nErr: 1, 0, S1, M;"}}, true, Warning,
         "Missing ';' at the end of: A: 8, 0, M, S1"},
        {"signal size that is no number", {{"Signals", "A: 8, 0, M, S1;\nB: 4x, 0, S1, M;\nErr: 1, 0, S1, M;"}},
         false, Warning, "Invalid number '4x' in statement 'B: 4x, 0, S1, M'"},
        {"initial value that is no number is named and kept",
         {{"Signals", "A: 8, 0x1G, M, S1;\nB: 4, {1, y}, S1, M;\nErr: 1, 0, S1, M;"}}, true, Warning,
         "Invalid number 'y' in statement 'B: 4, {1, y}, S1, M'"},
        {"65-bit diagnostic signal", {{"Diagnostic_signals", "D0: 65, 0;"}}, false, Error,
         "Invalid diagnostic signal: D0"},
        {"diagnostic signal size beyond 32 bits", {{"Diagnostic_signals", "D0: 4294967296, 0;"}}, false, Error,
         "Invalid diagnostic signal: D0"},
        {"64-bit diagnostic signal", {{"Diagnostic_signals", "D0: 64, 0x01;"}}, true, Info,
         "LDF file parsed successfully"},
        {"encoding with nothing recognised", {{"Signal_encoding_types", "E { something, 1; }"}}, true, Warning,
         "Invalid statement in encoding E skipped: something, 1"},
        {"encoding with one logical value", {{"Signal_encoding_types", "E { logical_value, 1, \"on\"; }"}}, true,
         Info, "LDF file parsed successfully"},
        {"bcd and ascii encodings",
         {{"Signal_encoding_types", "B { bcd_value; }\nT { ascii_value; }"},
          {"Signal_representation", "B: A; T: B;"}},
         true, Info, "LDF file parsed successfully"},
        {"representation of an unknown encoding", {{"Signal_representation", "Nope: A;"}}, true, Warning,
         "Encoding Nope not found, skipping representation"},
        {"representation of an unknown signal",
         {{"Signal_encoding_types", "E { logical_value, 1, \"on\"; }"}, {"Signal_representation", "E: A, Ghost;"}},
         true, Warning, "Signal Ghost not found for encoding E"},
        {"malformed representation", {{"Signal_representation", "just words"}}, true, Warning,
         "Invalid signal representation format: just words"},
        {"no encoding section", {}, true, Info, "No signal encoding types section found"},
    });
}

TEST(LdfParserSignals, EncodingValuesAndRepresentation) {
    // E1 holds two deliberate clashes: both physical ranges end at 100, and 0xFF and 255 are the
    // same logical value. E2 tries the number forms, hexadecimal bounds, exponents and a leading
    // plus. In the representation A is claimed by E1 and then by E2.
    const Loaded loaded = load(
        {{"Signal_encoding_types", "E1 { physical_value, 5, 100, 0.5, -40, \"degC\"; physical_value, 0, 100, 2, 0;\n"
                                   "logical_value, 0xFF, \"invalid\"; logical_value, 255, \"error\"; }\n"
                                   "E2 { physical_value, 0x10, 0x20, 1e-1, +3.5E1, \"V\"; }\n"
                                   "B { bcd_value; }"},
         {"Signal_representation", "E1: A; E2: A, B; B: Err;"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    // Ranges are stored under their upper raw bound and logical values under the raw value, so
    // [100] and [0x20] below are bounds, not positions. This is why a second range with the same
    // maximum replaces the first instead of standing beside it.
    const LdfEncodingType& e1 = loaded.parser->encodingMap[QStringLiteral("E1")];
    ASSERT_EQ(e1.physicalRanges.size(), 1); // same maxRaw: the later range wins
    EXPECT_EQ(e1.physicalRanges[100].minRaw, 0u);
    EXPECT_DOUBLE_EQ(e1.physicalRanges[100].factor, 2.0);
    // The later range gives no unit. It replaces the earlier one entirely, so "degC" must not be
    // left over from it.
    EXPECT_EQ(e1.physicalRanges[100].unit, "");
    EXPECT_EQ(e1.logicalValues[255], "error");
    // Nothing is replaced without a word.
    EXPECT_TRUE(loaded.logged("Encoding E1: physical range 0..100 replaces range 5..100 with the same maximum", Warning))
        << loaded.dump();
    EXPECT_TRUE(loaded.logged("Encoding E1: logical value 255 \"error\" replaces \"invalid\"", Warning))
        << loaded.dump();
    const LdfEncodingType& e2 = loaded.parser->encodingMap[QStringLiteral("E2")];
    EXPECT_EQ(e2.physicalRanges[0x20].minRaw, 0x10u);
    EXPECT_DOUBLE_EQ(e2.physicalRanges[0x20].factor, 0.1);
    EXPECT_DOUBLE_EQ(e2.physicalRanges[0x20].offset, 35.0);
    EXPECT_TRUE(loaded.parser->encodingMap[QStringLiteral("B")].bcd);

    // A signal named by two entries keeps the later one, and every frame
    // holds its own copy.
    const LdfFrame& fa = loaded.data().frames[QStringLiteral("FA")];
    // The encoding is optional and is read through on the next line, so a missing one has to stop
    // the test here.
    ASSERT_TRUE(fa.frameSignals[QStringLiteral("A")].encoding.has_value());
    EXPECT_EQ(fa.frameSignals[QStringLiteral("A")].encoding->name, "E2");
    EXPECT_TRUE(loaded.data().frames[QStringLiteral("FB")].frameSignals[QStringLiteral("Err")].encoding->bcd);

    // A ";" inside a logical value's text does not end the entry.
    const Loaded quoted = load({{"Signal_encoding_types",
                                 "E { logical_value, 1, \"on; fault\"; logical_value, 2, \"off\"; }"}});
    ASSERT_TRUE(quoted.ok) << quoted.dump();
    EXPECT_EQ(quoted.parser->encodingMap[QStringLiteral("E")].logicalValues,
              (QMap<uint32_t, QString>{{1, "on; fault"}, {2, "off"}}));

    // A raw bound is an unsigned integer: a range that gives another is left
    // out and named, never kept with a bound the file does not give.
    const Loaded negative = load({{"Signal_encoding_types", "E { physical_value, -5, 100, 1, 0; logical_value, 0; }"}});
    // Both entries of E are unusable, the range for its bound of -5 and the logical value for its
    // missing text, yet the file loads.
    ASSERT_TRUE(negative.ok) << negative.dump();
    EXPECT_TRUE(negative.parser->encodingMap[QStringLiteral("E")].physicalRanges.isEmpty());
    EXPECT_TRUE(negative.logged("Invalid number '-5' in statement 'physical_value, -5, 100, 1, 0'", Warning))
        << negative.dump();
}

// --- frames -------------------------------------------------------------------

TEST(LdfParserFrames, FrameOutcomes) {
    // Replaces just the Frames section; signals, nodes and schedules stay at their defaults. Most
    // rows therefore repeat FB with B and Err, and rows that need other signals or drop FB spell
    // out the sections that go with it.
    const auto frames = [](const std::string& body) { return Overrides{{"Frames", body}}; };
    // Identifier 0x40 refuses the file unless the frame is configurable, and the row for an
    // ordinary frame gets there by replacing Node_attributes with one that lists no configurable
    // frames. Sizes are judged in two ways. A, B and Err need 8 + 8 + 1 = 17 bits, more than the
    // 16 of two bytes, so that file is refused. B at bit 12 ends at bit 20, past the frame, but
    // the sum of 16 bits fits, so this is a warning. An unknown publisher logs an error and still
    // loads, until a schedule names the skipped frame.
    expectOutcomes({
        {"identifier 0x3F, length 8", frames("FA: 0x3F, M, 8 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"), true,
         Info, "LDF file parsed successfully"},
        {"identifier 0x40 of an ordinary frame",
         Overrides{{"Frames", "FA: 0x40, M, 2 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"},
                   {"Node_attributes", "S1 { LIN_protocol = \"2.1\"; configured_NAD = 1; response_error = Err; }"}},
         false, Error, "Frame FA has invalid identifier 0x40 (must be <= 0x3F)"},
        {"identifier 0x40 of a configurable frame",
         frames("FA: 0x40, M, 2 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"), true, Warning,
         "Configurable frame FA has identifier 0x40 beyond 0x3F; it must be assigned before use"},
        {"identifier 256", frames("FA: 256, M, 2 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"), false, Error,
         "Frame FA has invalid identifier 256"},
        {"length 9", frames("FA: 0x10, M, 9 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"), false, Error,
         "Frame FA has invalid length 9"},
        {"length 256", frames("FA: 0x10, M, 256 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"), false, Error,
         "Frame FA has invalid length 256"},
        // Numbers too long for 64 bits are too large, never read as 0.
        {"identifier beyond 64 bits",
         frames("FA: 99999999999999999999, M, 2 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"), false, Error,
         "Frame FA has invalid identifier 99999999999999999999"},
        {"hexadecimal identifier beyond 64 bits",
         frames("FA: 0x100000000000000000, M, 2 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"), false, Error,
         "Frame FA has invalid identifier 0x100000000000000000"},
        {"identifier 08 is decimal",
         frames("FA: 08, M, 2 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"), true, Info,
         "LDF file parsed successfully"},
        {"length beyond 64 bits",
         frames("FA: 0x10, M, 99999999999999999999 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"), false, Error,
         "Frame FA has invalid length 99999999999999999999"},
        {"signal offset beyond 32 bits",
         frames("FA: 0x10, M, 2 { A, 99999999999; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"), false, Error,
         "Signal A has invalid offset 99999999999 in frame FA"},
        {"signals longer than the frame",
         Overrides{{"Signals", "A: 8, 0, M, S1;\nB: 8, 0, M, S1;\nErr: 1, 0, S1, M;"},
                   {"Frames", "FA: 0x10, M, 2 { A, 0; B, 8; Err, 15; }"},
                   {"Node_attributes", "S1 { LIN_protocol = \"2.1\"; configured_NAD = 1; }"},
                   {"Schedule_tables", "Main { FA delay 10 ms; }"}},
         false, Error, "Signals of frame FA need 17 bits, more than its 2 bytes"},
        {"offset past the frame is reported",
         Overrides{{"Signals", "A: 8, 0, M, S1;\nB: 8, 0, M, S1;\nErr: 1, 0, S1, M;"},
                   {"Frames", "FA: 0x10, M, 2 { A, 0; B, 12; }"},
                   {"Node_attributes", "S1 { LIN_protocol = \"2.1\"; configured_NAD = 1; }"},
                   {"Schedule_tables", "Main { FA delay 10 ms; }"}},
         true, Warning, "Signal B (bit 12, 8 bits) does not fit in frame FA of 2 bytes"},
        {"signal of zero bits is reported",
         Overrides{{"Signals", "A: 8, 0, M, S1;\nZ: 0, 0, M, S1;\nB: 4, 0, S1, M;\nErr: 1, 0, S1, M;"},
                   {"Frames", "FA: 0x10, M, 2 { A, 0; Z, 8; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"}},
         true, Warning, "Signal Z has 0 bits; frame FA cannot be encoded with it"},
        {"unknown publisher is skipped",
         frames("FA: 0x10, M, 2 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }\nFX: 0x12, Ghost, 1 { B, 0; }"), true,
         Error, "Publisher 'Ghost' not found for frame 'FX'"},
        {"schedule naming a skipped frame",
         Overrides{{"Frames", "FA: 0x10, M, 2 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }\nFX: 0x12, Ghost, 1 { B, 0; }"},
                   {"Schedule_tables", "Main { FX delay 10 ms; }"}},
         false, Error, "Schedule table Main names unknown frame FX"},
        {"frame naming an unknown signal", frames("FA: 0x10, M, 2 { Nope, 0; }"), false, Error,
         "Signal Nope not found for frame FA"},
        {"frame without length in LIN 2.1", frames("FA: 0x10, M { A, 0; }\nFB: 0x31, S1 { B, 0; Err, 4; }"), true,
         Warning, "Frame FB has no length, using 8 bytes from its identifier 0x31"},
        {"malformed frame header", frames("FA: 0x10, M, 2 { A, 0; }\nFB 0x11 S1 { B, 0; }"), false, Warning,
         "Invalid frame definition skipped: FB 0x11 S1"},
        {"frame header without its identifier", frames("FA: 0x10, M, 2 { A, 0; }\nFB: , S1 { B, 0; }"), false, Warning,
         "Invalid frame definition skipped: FB: , S1"},
    });
}

TEST(LdfParserFrames, FrameValues) {
    // FB has no length and a leading zero in its identifier, and FE has an empty signal block.
    // Both are legal, and none of the three frames may disturb the others.
    const Loaded loaded = load({{"Frames", "FA: 0x10, M, 2 { A, 0; }\nFB: 017, S1 { B, 0; Err, 4; }\n"
                                           "FE: 0x12, M, 1 {  }"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    const LdfFrame& fa = loaded.data().frames[QStringLiteral("FA")];
    EXPECT_EQ(fa.id, 0x10);
    EXPECT_EQ(fa.length, 2);
    EXPECT_EQ(fa.type, LdfFrame::Unconditional);
    EXPECT_TRUE(fa.publishedByMaster);
    const LdfFrame& fb = loaded.data().frames[QStringLiteral("FB")];
    EXPECT_EQ(fb.id, 17); // a leading 0 is decimal, never octal
    // Derived, since the header of FB gives none: identifier 17 is below 0x20, the range whose
    // frames have 2 bytes.
    EXPECT_EQ(fb.length, 2);
    EXPECT_FALSE(fb.publishedByMaster);
    EXPECT_EQ(fb.frameSignals[QStringLiteral("Err")].bitOffset, 4);
    EXPECT_TRUE(loaded.data().frames[QStringLiteral("FE")].frameSignals.isEmpty());
}

TEST(LdfParserFrames, DiagnosticFramesHaveFixedIdentity) {
    // The file gives MasterReq the identifier 0x3E and does not mention SlaveResp at all. The
    // slaves are listed as S2, S1 so that the publisher check can tell name order from file order.
    const Loaded loaded = load({{"Diagnostic_signals", "Q0: 8, 0; Q1: 8, 0xFF; R0: 8, 0;"},
                                {"Diagnostic_frames", "MasterReq: 0x3E { Q0, 0; Q1, 8; }"},
                                {"Nodes", "Master: M;\nSlaves: S2, S1;"},
                                {"Node_attributes", "S1 { LIN_protocol = \"2.1\"; configured_NAD = 1; }\n"
                                                    "S2 { LIN_protocol = \"2.1\"; configured_NAD = 2; }"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    // Identifier, length and publisher do not come from the file: MasterReq is always 0x3C with 8
    // bytes sent by the master, and the written 0x3E is ignored. What the file does supply is the
    // signals and their initial values, such as 0xFF for Q1.
    const LdfFrame& req = loaded.data().diagnosticFrames[QStringLiteral("MasterReq")];
    EXPECT_EQ(req.id, 0x3C);
    EXPECT_EQ(req.length, 8);
    EXPECT_EQ(req.type, LdfFrame::Diagnostic);
    EXPECT_TRUE(req.publishedByMaster);
    EXPECT_EQ(req.frameSignals[QStringLiteral("Q1")].value, 0xFFu);
    // Present although no Diagnostic_frames entry declares it; with no entry to fill it, it has no
    // signals. Code that looks up SlaveResp can count on finding it.
    const LdfFrame& resp = loaded.data().diagnosticFrames[QStringLiteral("SlaveResp")];
    EXPECT_EQ(resp.id, 0x3D);
    EXPECT_TRUE(resp.frameSignals.isEmpty());
    EXPECT_EQ(resp.publisher, "S1"); // first slave in name order

    // A description without slaves is allowed and gives a warning. The other sections are replaced
    // as well, to take out what refers to S1. SlaveResp still exists then, but its publisher is
    // empty, so a reader of that field has to expect an empty name.
    const Loaded noSlaves = load({{"Nodes", "Master: M;"},
                                  {"Signals", "A: 8, 0, M;"},
                                  {"Frames", "FA: 0x10, M, 2 { A, 0; }"},
                                  {"Node_attributes", ""},
                                  {"Diagnostic_frames", "MasterReq: 0x3C { }"},
                                  {"Schedule_tables", "Main { FA delay 10 ms; MasterReq delay 10 ms; }"}});
    ASSERT_TRUE(noSlaves.ok) << noSlaves.dump();
    EXPECT_TRUE(noSlaves.logged("No slave nodes defined", Warning));
    EXPECT_EQ(noSlaves.data().diagnosticFrames[QStringLiteral("SlaveResp")].publisher, "");
}

TEST(LdfParserFrames, SporadicAndEventTriggeredFrames) {
    // ET names a collision table before its identifier, while ET20 starts with the identifier. The
    // reader has to tell a name from a number in the second place to know which form it has.
    // Resolver is defined as a schedule table so that the reference has a target.
    const Loaded loaded = load({{"Sporadic_frames", "SP: FA, FB;"},
                                {"Event_triggered_frames", "ET: Resolver, 0x3A, FB;\nET20: 0x3B, FB;"},
                                {"Schedule_tables", "Main { FA delay 10 ms; ET delay 10 ms; ET20 delay 10 ms; "
                                                    "SP delay 5 ms; }\nResolver { FB delay 10 ms; }"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    EXPECT_EQ(loaded.data().sporadicFrames[QStringLiteral("SP")].frames, (QStringList{"FA", "FB"}));
    const LdfEventTriggeredFrame& et = loaded.data().eventTriggeredFrames[QStringLiteral("ET")];
    EXPECT_EQ(et.collisionTableName, "Resolver");
    EXPECT_EQ(et.id, 0x3A);
    // The LIN 2.0 form without a collision table is kept, not dropped.
    const LdfEventTriggeredFrame& et20 = loaded.data().eventTriggeredFrames[QStringLiteral("ET20")];
    EXPECT_EQ(et20.id, 0x3B);
    EXPECT_TRUE(et20.collisionTableName.isEmpty());
    // The mark is set on the frames listed by an event-triggered frame. FB is listed by ET and
    // ET20; FA appears in the sporadic frame alone, which does not set it.
    EXPECT_TRUE(loaded.data().frames[QStringLiteral("FB")].inEventTriggeredFrame);
    EXPECT_FALSE(loaded.data().frames[QStringLiteral("FA")].inEventTriggeredFrame);

    expectOutcomes({
        {"sporadic frame lists an unknown frame", {{"Sporadic_frames", "SP: FA, Nope;"}}, false, Error,
         "Frame Nope not found for sporadic frame SP"},
        {"event-triggered frame lists an unknown frame", {{"Event_triggered_frames", "ET: Main, 0x3A, Nope;"}}, false,
         Error, "Frame Nope not found for event triggered frame ET"},
    });
}

// --- schedule tables ------------------------------------------------------------

TEST(LdfParserSchedules, PeriodsComeFromNormalTables) {
    // Periods are taken from schedule delays, but just those of normal tables. FA has 10 ms in A
    // and 20 ms in B, which gives the pair 10 and 20. FB has 15 ms in B, and its 5 ms in InitTable
    // and 1 ms in MasterReqTable must not count, or it would seem to be sent far more often than
    // in normal running.
    const Loaded loaded = load({{"Schedule_tables", "A { FA delay 10 ms; }\nB { FA delay 20 ms; FB delay 15 ms; }\n"
                                                    "InitTable { FB delay 5 ms; }\nMasterReqTable { FB delay 1 ms; }"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    const LdfFrame& fa = loaded.data().frames[QStringLiteral("FA")];
    EXPECT_DOUBLE_EQ(fa.periodMs, 10.0);
    EXPECT_DOUBLE_EQ(fa.maxPeriodMs, 20.0);
    const LdfFrame& fb = loaded.data().frames[QStringLiteral("FB")];
    EXPECT_DOUBLE_EQ(fb.periodMs, 15.0);
    EXPECT_DOUBLE_EQ(fb.maxPeriodMs, 15.0);
    // Tables keep the order of the file, so index 2 is InitTable and 3 is MasterReqTable. No
    // keyword in the text marks them as special; the reader tells their type by name.
    const auto& tables = loaded.data().scheduleTables;
    ASSERT_EQ(tables.size(), 4);
    EXPECT_EQ(tables[2].type, LdfScheduleTable::Init);
    EXPECT_EQ(tables[3].type, LdfScheduleTable::MasterRequest);

    // Frames scheduled in an init table alone have no period: both values stay 0, which users of
    // the period have to take as "not periodic" and not as a delay.
    const Loaded initOnly = load({{"Schedule_tables", "InitTable { FA delay 10 ms; FB delay 10 ms; }"}});
    ASSERT_TRUE(initOnly.ok);
    EXPECT_DOUBLE_EQ(initOnly.data().frames[QStringLiteral("FA")].periodMs, 0.0);
    EXPECT_DOUBLE_EQ(initOnly.data().frames[QStringLiteral("FA")].maxPeriodMs, 0.0);
}

TEST(LdfParserSchedules, CommandEntriesAreAcceptedInEveryTable) {
    // Commands, diagnostic frames and an ordinary frame share one normal table, with and without
    // blanks inside the braces and before "ms". MasterReq and SlaveResp can be scheduled although
    // this text overrides nothing but the schedules.
    const Loaded loaded = load({{"Schedule_tables",
                                 "Config {\n AssignNAD { S1 } delay 10 ms;\n AssignFrameIdRange {S1, 0, 0x10, 0x11} "
                                 "delay 10 ms;\n FreeFormat {1, 2, 3, 4, 5, 6, 7, 8} delay 10ms;\n"
                                 " MasterReq delay 10 ms; SlaveResp delay 10 ms;\n"
                                 " SaveConfiguration {S1} delay 10 ms; FA delay 5 ms; }\n"
                                 "InitTable { AssignNAD {S1} delay 10 ms; }"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    const LdfScheduleTable& config = loaded.data().scheduleTables[0];
    EXPECT_EQ(config.type, LdfScheduleTable::Normal);
    // Seven entries: three commands, two diagnostic frames, one more command and FA. The count is
    // asserted because the indexes below would otherwise run past the list.
    ASSERT_EQ(config.entries.size(), 7);
    // An entry is either a command with arguments or a frame. A command leaves frameName empty,
    // which is how the two kinds can be told apart; MasterReq below is a frame entry, not a
    // command.
    EXPECT_EQ(config.entries[0].command, "AssignNAD");
    EXPECT_EQ(config.entries[0].commandArguments, QStringList{"S1"});
    EXPECT_TRUE(config.entries[0].frameName.isEmpty());
    // Arguments are kept as text, so 0x10 stays "0x10" and whoever sends the command has to
    // convert it.
    EXPECT_EQ(config.entries[1].commandArguments, (QStringList{"S1", "0", "0x10", "0x11"}));
    EXPECT_EQ(config.entries[2].commandArguments.size(), 8);
    EXPECT_DOUBLE_EQ(config.entries[2].delayMs, 10.0);
    EXPECT_EQ(config.entries[3].frameName, "MasterReq");
    EXPECT_EQ(config.entries[6].frameName, "FA");
    EXPECT_EQ(loaded.data().scheduleTables[1].entries[0].command, "AssignNAD");
}

TEST(LdfParserSchedules, CommentsAndOneLineTablesKeepEveryEntry) {
    // Tables are laid out the ways files have them: a comment after the opening brace, one between
    // an entry and its ";", two tables on one line, and closing braces on the last entry's line or
    // after a comment. Each delay within a table differs, so a lost or swapped entry shows.
    const Loaded loaded = load({{"Schedule_tables",
                                 "Main { // resolves nothing\n"
                                 "  FA delay 10 ms; // first\n"
                                 "  FB delay 20 ms; // second\n"
                                 "  FA delay 30 ms // inside the entry\n ;\n"
                                 "}\n"
                                 "One { FA delay 1 ms; FB delay 2 ms; } Two { FB delay 3 ms; }\n"
                                 "Three {\n FA delay 4 ms;\n FB delay 5 ms; }\n"
                                 "InitTable { FA delay 6 ms; // last comment\n}"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    const auto& tables = loaded.data().scheduleTables;
    ASSERT_EQ(tables.size(), 5);
    // Turns a table into strings such as "FA/10", so that one comparison covers the number of
    // entries, their order, their frames and their delays.
    const auto frameNames = [](const LdfScheduleTable& table) {
        QStringList names;
        for (const LdfScheduleEntry& e : table.entries)
            names << QStringLiteral("%1/%2").arg(e.frameName).arg(e.delayMs);
        return names;
    };
    EXPECT_EQ(frameNames(tables[0]), (QStringList{"FA/10", "FB/20", "FA/30"}));
    EXPECT_EQ(frameNames(tables[1]), (QStringList{"FA/1", "FB/2"}));
    EXPECT_EQ(tables[2].name, "Two");
    EXPECT_EQ(frameNames(tables[2]), (QStringList{"FB/3"}));
    EXPECT_EQ(frameNames(tables[3]), (QStringList{"FA/4", "FB/5"})); // entry on the closing line kept
    EXPECT_EQ(frameNames(tables[4]), (QStringList{"FA/6"}));
}

TEST(LdfParserSchedules, ScheduleOutcomes) {
    // An entry in an unknown form is skipped with a warning, but a readable entry with an unknown
    // frame refuses the file. In the unclosed row the brace meant for the section closes Open
    // instead, and Schedule_tables itself is left without one. That refuses the file, unlike the
    // unclosed Nodes block, which the next section's head could end.
    expectOutcomes({
        {"entry in no known form", {{"Schedule_tables", "Main { FA every 10 ms; FB delay 20 ms; }"}}, true, Warning,
         "Invalid schedule entry in table Main: FA every 10 ms"},
        {"entry naming an unknown frame", {{"Schedule_tables", "Main { Ghost delay 10 ms; }"}}, false, Error,
         "Schedule table Main names unknown frame Ghost"},
        {"unclosed table leaves its block unclosed", {{"Schedule_tables", "Main { FA delay 10 ms; }\nOpen { FA delay 1 ms;"}},
         false, Error, "Unmatched braces in section 'Schedule_tables'"},
        {"diagnostic entries without a diagnostic block",
         {{"Schedule_tables", "Diag { MasterReq delay 10 ms; SlaveResp delay 10 ms; }"}}, true, Info,
         "LDF file parsed successfully"},
    });
}

// --- LIN 1.3 ------------------------------------------------------------------

TEST(LdfParserLin13, LoadsWithoutNodeAttributesAndDerivesLengths) {
    // Nothing but the version in the header asks for LIN 1.3 rules; the same text without
    // Node_attributes is refused as LIN 2.1. FA, FB and FC leave out their length to cover the
    // three identifier ranges: 0x10 gives 2 bytes, 0x21 gives 4 and 0x30 gives 8.
    const Loaded loaded = load({{"header", "LIN_protocol_version = \"1.3\";\nLIN_speed = 9.6 kbps;\n"},
                                {"Node_attributes", ""},
                                {"Frames", "FA: 0x10, M { A, 0; }\nFB: 0x21, S1 { B, 0; Err, 4; }\n"
                                           "FC: 0x30, S1 { Err, 0; }\nFD: 0x1F, M, 3 { A, 0; }"},
                                {"Schedule_tables", "Main { FA delay 10 ms; FB delay 10 ms; FC delay 10 ms; }"}});
    ASSERT_TRUE(loaded.ok) << loaded.dump();
    EXPECT_EQ(loaded.data().frames[QStringLiteral("FA")].length, 2);
    EXPECT_EQ(loaded.data().frames[QStringLiteral("FB")].length, 4);
    EXPECT_EQ(loaded.data().frames[QStringLiteral("FC")].length, 8);
    // A length that is written wins over the derived one: 0x1F alone would give 2 bytes.
    EXPECT_EQ(loaded.data().frames[QStringLiteral("FD")].length, 3);
    // Not one line at Warning or above. In LIN 1.3 missing node attributes and missing frame
    // lengths are normal, whereas a LIN 2.1 file gets a warning for each length that has to be
    // derived.
    EXPECT_EQ(loaded.log.end(), std::find_if(loaded.log.begin(), loaded.log.end(),
                                             [](const auto& l) { return l.first >= Warning; }))
        << loaded.dump();
}

} // namespace
