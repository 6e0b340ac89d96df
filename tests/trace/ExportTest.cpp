/*
 * Checks the text that copying and saving table and tree views produces, byte for byte where the
 * expected string can be written out. The fixtures fill small item models; the copy tests read the
 * result back from the application clipboard, the writer tests from an in-memory stream, and the
 * save tests from files in a temporary directory with a scripted prompt standing in for the file
 * dialog. The clipboard and the prompt keep state between the steps of a test, so the order of
 * statements matters: an answer is queued before the save call that uses it. The ASC tests feed
 * CAN rows with and without a record behind them, to show which source the writer takes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeView>
#include <unistd.h>

#include "TraceTestUtil.h"
#include "hxcommon/UiPrompt.h"
#include "trace/CommonCopyManager.h"
#include "trace/CommonFileManager.h"
#include "trace/TraceRecordRole.h"

using Common::ScriptedUiPrompt;
using Kind = Common::UiPrompt::Kind;

namespace {

// Three columns, one cell holding a comma and a quote, one a comma in the header.
void fillTable(QStandardItemModel& model) {
    // The comma in the header and the comma with quotes in the first row separate the formats:
    // tab-separated output passes them through, while CSV has to quote the cell. The empty last
    // cell shows that a row keeps its trailing separator.
    model.setHorizontalHeaderLabels({"Name", "Value, raw", "Unit"});
    model.appendRow({new QStandardItem("a"), new QStandardItem("say \"hi\", then"), new QStandardItem("V")});
    model.appendRow({new QStandardItem("b"), new QStandardItem("2"), new QStandardItem("")});
}

// Two top-level rows; the first has two children, one of them a grandchild.
void fillTree(QStandardItemModel& model) {
    model.setHorizontalHeaderLabels({"Message", "Data"});
    auto* top = new QStandardItem("m1");
    auto* child = new QStandardItem("s1");
    // The grandchild sits under s1, so output that stops at direct children differs from output
    // that walks the whole tree.
    child->appendRow({new QStandardItem("g1"), new QStandardItem("x,y")});
    top->appendRow({child, new QStandardItem("1")});
    top->appendRow({new QStandardItem("s2"), new QStandardItem("2")});
    model.appendRow({top, new QStandardItem("01 02")});
    model.appendRow({new QStandardItem("m2"), new QStandardItem("03")});
}

QString clipboard() {
    return QApplication::clipboard()->text();
}

// Runs a writer against a string instead of a file. It uses EXPECT rather than ASSERT because
// gtest's fatal assertions cannot be used in a function that returns a value; after a failure the
// text written so far is still compared.
QString written(const std::function<bool(QTextStream&)>& write) {
    QString text;
    QTextStream stream(&text);
    EXPECT_TRUE(write(stream));
    stream.flush();
    return text;
}

// A row of the CAN trace view: display cells and the record behind them.
QList<QStandardItem*> canRow(const _HxVciMessage& message, const QString& time, const QString& dir) {
    QList<QStandardItem*> row;
    for (int column = 0; column < 12; ++column)
        row << new QStandardItem();
    // The id, channel and length cells are the same for every row built here, so a test whose
    // records hold other values can tell whether the output came from the record or from these
    // cells.
    row[1]->setText(time);
    row[3]->setText("CAN1");
    row[4]->setText("123");
    row[6]->setText(dir);
    row[10]->setText("8");
    row[11]->setText("shown, not written");
    // The QByteArray constructor copies the bytes, so the message may be a temporary that is gone
    // once the row is built. The record hangs on the item in column 0 only.
    row[0]->setData(QByteArray(reinterpret_cast<const char*>(&message), sizeof message), Common::TraceRecordRole);
    return row;
}

} // namespace

TEST(CopyManager, TableCellRowAndSelection) {
    QStandardItemModel model;
    fillTable(model);
    QTableView view;
    view.setModel(&model);
    // A marker text: the three refused calls below (no view, an invalid index, nothing selected)
    // must return false and also leave the clipboard as it was.
    QApplication::clipboard()->setText("unchanged");
    EXPECT_FALSE(CommonCopyManager::copyTableCell(nullptr, model.index(0, 0), 1));
    EXPECT_FALSE(CommonCopyManager::copyTableRow(&view, QModelIndex()));
    EXPECT_FALSE(CommonCopyManager::copyTableSelectedRows(&view));
    EXPECT_EQ(clipboard(), "unchanged");

    ASSERT_TRUE(CommonCopyManager::copyTableCell(&view, model.index(0, 0), 1));
    EXPECT_EQ(clipboard(), "say \"hi\", then");
    // The index points at column 2, yet the whole row is copied. The empty unit cell leaves the
    // tab before the line end.
    ASSERT_TRUE(CommonCopyManager::copyTableRow(&view, model.index(1, 2)));
    EXPECT_EQ(clipboard(), "b\t2\t\n");
    // Row 1 is selected first and row 0 added to it, and the expected text has them in that order:
    // rows come out as selected, not sorted by position.
    view.selectRow(1);
    view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(CommonCopyManager::copyTableSelectedRows(&view));
    EXPECT_EQ(clipboard(), "b\t2\t\na\tsay \"hi\", then\tV\n");

}

TEST(CopyManager, TreeRowsExpandAndIndentTheirChildren) {
    QStandardItemModel model;
    fillTree(model);
    QTreeView view;
    view.setModel(&model);
    const QModelIndex top = model.index(0, 0);
    // This is s2, the second child of m1, which has no children of its own.
    const QModelIndex child = model.index(1, 0, top);
    EXPECT_FALSE(CommonCopyManager::copyTreeCell(&view, child, 1)) << "a child row's cell is refused";
    ASSERT_TRUE(CommonCopyManager::copyTreeCell(&view, top, 1));
    EXPECT_EQ(clipboard(), "01 02");

    // Copying a row with children expands it in the view as a side effect. The children follow
    // with four spaces of indent; the grandchild g1 is not part of the text.
    EXPECT_FALSE(view.isExpanded(top));
    ASSERT_TRUE(CommonCopyManager::copyTreeRow(&view, top));
    EXPECT_TRUE(view.isExpanded(top));
    EXPECT_EQ(clipboard(), "m1\t01 02\n    s1\t1\n    s2\t2\n");
    ASSERT_TRUE(CommonCopyManager::copyTreeRow(&view, model.index(1, 0)));
    EXPECT_EQ(clipboard(), "m2\t03\n");
    // Copied on its own, a child row starts at the margin, without the indent it gets below its
    // parent.
    ASSERT_TRUE(CommonCopyManager::copyTreeRow(&view, child));
    EXPECT_EQ(clipboard(), "s2\t2\n");

    view.selectionModel()->select(top, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.selectionModel()->select(child, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(CommonCopyManager::copyTreeSelectedRows(&view));
    EXPECT_EQ(clipboard(), "m1\t01 02\n    s1\t1\n    s2\t2\ns2\t2\n") << "the child twice: indented and alone";
}

TEST(FileManager, CsvAndTxtOfTablesAndTrees) {
    // In CSV the cell with a comma and quotes is wrapped and its quotes doubled, so say "hi", then
    // becomes "say ""hi"", then". The text format separates by tabs and leaves the same cell
    // alone.
    QStandardItemModel table;
    fillTable(table);
    EXPECT_EQ(written([&](QTextStream& s) { return CommonFileManager::writeCsv(&table, s, false); }),
              "Name,Value, raw,Unit\na,\"say \"\"hi\"\", then\",V\nb,2,\n");
    EXPECT_EQ(written([&](QTextStream& s) { return CommonFileManager::writeTxt(&table, s, false); }),
              "Name\tValue, raw\tUnit\na\tsay \"hi\", then\tV\nb\t2\t\n");

    QStandardItemModel tree;
    fillTree(tree);
    // In text form a tree row starts with four spaces per level and then a tab: none for m1, four
    // for s1, eight for g1. The CSV form below drops the depth and lists the rows parent first.
    EXPECT_EQ(written([&](QTextStream& s) { return CommonFileManager::writeTxt(&tree, s, true); }),
              "Message\tData\n\tm1\t01 02\n    \ts1\t1\n        \tg1\tx,y\n    \ts2\t2\n\tm2\t03\n");
    EXPECT_EQ(written([&](QTextStream& s) { return CommonFileManager::writeCsv(&tree, s, true); }),
              "Message,Data\nm1,01 02\ns1,1\ng1,\"x,y\"\ns2,2\nm2,03\n");

    // Two rows without columns still give a header line and two row lines, all empty, hence three
    // line ends.
    QStandardItemModel noColumns(2, 0);
    EXPECT_EQ(written([&](QTextStream& s) { return CommonFileManager::writeCsv(&noColumns, s, false); }), "\n\n\n");
    QString sink;
    QTextStream stream(&sink);
    EXPECT_FALSE(CommonFileManager::writeCsv(nullptr, stream, false));
}

TEST(FileManager, SaveNamesTheFileByTheChosenFilterAndReportsFailures) {
    QTemporaryDir dir;
    QStandardItemModel model;
    fillTable(model);
    QTableView view;
    view.setModel(&model);
    QWidget parent;
    ScriptedUiPrompt prompt;

    // An answer is the path typed and the filter chosen. The path has no suffix, so the filter
    // supplies .asc; the last argument of saveTableView decides whether ASC is offered at all.
    prompt.answer(QStringList{dir.filePath("plain"), "ASC Files (*.asc)"});
    ASSERT_TRUE(CommonFileManager::saveTableView(&view, &parent, true));
    EXPECT_TRUE(QFile::exists(dir.filePath("plain.asc")));
    EXPECT_EQ(prompt.last(Kind::SaveFile)->filter, "ASC Files (*.asc);;CSV Files (*.csv);;Text Files (*.txt)");
    EXPECT_EQ(prompt.last(Kind::SaveFile)->title, "Save File");

    // The suffix matches the filter regardless of case, so no second .csv is appended.
    prompt.answer(QStringList{dir.filePath("upper.CSV"), "CSV Files (*.csv)"});
    ASSERT_TRUE(CommonFileManager::saveTableView(&view, &parent, false));
    EXPECT_EQ(TraceTest::readAll(dir.filePath("upper.CSV")).left(5), "Name,");
    EXPECT_EQ(prompt.last(Kind::SaveFile)->filter, "CSV Files (*.csv);;Text Files (*.txt)");

    // When suffix and filter disagree the filter wins, and its suffix is added to the name instead
    // of replacing .txt.
    prompt.answer(QStringList{dir.filePath("named.txt"), "CSV Files (*.csv)"});
    ASSERT_TRUE(CommonFileManager::saveTableView(&view, &parent, false));
    EXPECT_TRUE(QFile::exists(dir.filePath("named.txt.csv")));

    // No answer is queued here, which counts as cancelling: the call returns false but shows no
    // error, unlike the failed write that follows.
    EXPECT_FALSE(CommonFileManager::saveTableView(&view, &parent, true)) << "cancelled";
    EXPECT_EQ(prompt.count(Kind::Critical), 0);

    prompt.answer(QStringList{dir.filePath("no/such/folder/x.csv"), "CSV Files (*.csv)"});
    EXPECT_FALSE(CommonFileManager::saveTableView(&view, &parent, true));
    ASSERT_EQ(prompt.count(Kind::Critical), 1);
    EXPECT_EQ(prompt.last(Kind::Critical)->title, "Error");
    EXPECT_EQ(prompt.last(Kind::Critical)->text, "Failed to save file. Please check the file path and permissions.");

    // A file that cannot be replaced keeps its old contents.
    QFile old(dir.filePath("old.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    // Only the directory loses its write permission; old.csv itself stays writable. A plain
    // overwrite would therefore succeed, and the expected failure means that saving has to create
    // an entry in the directory.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    const bool written = CommonFileManager::writeTableView(&view, dir.filePath("old.csv"), CommonFileManager::Csv);
    // Permissions come back before the checks, so the temporary directory can be removed whatever
    // they find.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (geteuid() != 0) // root writes anyway
        EXPECT_FALSE(written);
    if (!written)
        EXPECT_EQ(TraceTest::readAll(dir.filePath("old.csv")), "old contents");

    QTreeView tree;
    QStandardItemModel treeModel;
    fillTree(treeModel);
    tree.setModel(&treeModel);
    prompt.answer(QStringList{dir.filePath("tree"), "Text Files (*.txt)"});
    ASSERT_TRUE(CommonFileManager::saveTreeView(&tree, nullptr));
    EXPECT_TRUE(tree.isExpanded(treeModel.index(0, 0)));
    // Six line ends: the header and five rows, the grandchild among them.
    EXPECT_EQ(TraceTest::readAll(dir.filePath("tree.txt")).count('\n'), 6);
}

TEST(FileManager, AscOfACanModelFromItsRecords) {
    using TraceTest::canMessage;
    QStandardItemModel model;
    // Display cells that would mislead: the Time cell in another mode, a
    // classic-looking id; the records decide.
    model.appendRow(canRow(canMessage(2000500, 0x18FF00AA, {1, 2, 3}, HxVciCanFlagExtended), "12:00:00.1", "Rx"));
    // The second row holds the earliest record, 2000000, and the expected times count from it: the
    // first row gets 0.000500 and this one 0.000000. Rows keep the model's order and are not
    // sorted by time. Its 12 data bytes appear as DLC 9 followed by the length 12, as CAN FD codes
    // them.
    model.appendRow(canRow(canMessage(2000000, 0x123, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                      HxVciCanFlagFd | HxVciCanFlagBrs, HxVciCanKindTx, 1),
                           "x", "Tx"));
    model.appendRow(canRow(canMessage(2001000, 0x7FF, {}, HxVciCanFlagRemote, HxVciCanKindRx, 0, 0, 4), "x", "Rx"));
    model.appendRow(canRow(canMessage(2002000, 0, {1, 0, 0, 0}, 0, HxVciCanKindError), "x", "Err"));
    const QString text = written([&](QTextStream& s) { return CommonFileManager::writeAsc(&model, s, false); });
    const QStringList lines = text.split('\n');
    // Five header lines, four frames and the trailer, plus the empty piece that split() leaves
    // after the last line end.
    ASSERT_EQ(lines.size(), 11) << text.toStdString();
    EXPECT_TRUE(lines[0].startsWith("date "));
    EXPECT_EQ(lines[1], "base hex timestamps absolute");
    EXPECT_EQ(lines[2], "internal events logged");
    EXPECT_EQ(lines[3], "// version 12.0.0");
    // The trigger block repeats the date line's text; mid(5) cuts off "date ".
    EXPECT_EQ(lines[4], "Begin Triggerblock " + lines[0].mid(5));
    EXPECT_EQ(lines[5], "0.000500 1 18ff00aax Rx d 3 01 02 03");
    EXPECT_EQ(lines[6], "0.000000 CANFD 2 Tx 123 1 0 9 12 00 01 02 03 04 05 06 07 08 09 0a 0b 0 0 3000 0 0 0 0 0");
    // A remote frame has no data bytes, so the 4 is the length passed as the last argument of
    // canMessage.
    EXPECT_EQ(lines[7], "0.001000 1 7ff Rx r 4");
    EXPECT_EQ(lines[8], "0.002000 1 ErrorFrame");
    EXPECT_EQ(lines[9], "End TriggerBlock");
}

TEST(FileManager, AscRowsWithoutRecordsUseTheDisplayCells) {
    QStandardItemModel model(0, 12);
    QList<QStandardItem*> row;
    // By position: time in 1, channel in 3, id in 4, direction in 6, length in 10 and data in 11.
    // No item carries a record, so the writer has to parse these. CAN2 becomes 2, the id 7 is
    // padded to 007 and the blanks around Rx are trimmed.
    const QStringList cells = {"", "0.5", "", "CAN2", "7", "", " Rx ", "", "", "", "2", "aa bb"};
    for (const QString& cell : cells)
        row << new QStandardItem(cell);
    model.appendRow(row);
    QList<QStandardItem*> error;
    for (const QString& cell : cells)
        error << new QStandardItem(cell);
    // The direction cell alone marks an error frame here, lower case included; id, length and data
    // are then left out of the line.
    error[6]->setText("err");
    model.appendRow(error);
    const QStringList lines =
        written([&](QTextStream& s) { return CommonFileManager::writeAsc(&model, s, false); }).split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[5], "0.5 2  007   Rx     d 2 aa bb");
    EXPECT_EQ(lines[6], "0.5 2 ErrorFrame");

    // An empty model still yields a complete file: five header lines and the trailer.
    QStandardItemModel empty;
    EXPECT_EQ(written([&](QTextStream& s) { return CommonFileManager::writeAsc(&empty, s, false); }).count('\n'), 6);
}
