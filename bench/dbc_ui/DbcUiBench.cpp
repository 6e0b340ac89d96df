// Response times of the DBC selection dialogs and the signal editor on the
// largest real database and on a synthetic one ten times its size. Run on
// demand, offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/dbc_ui/hxdbc_ui_bench
// Each figure is the best of several runs in milliseconds. The same-run
// baseline is a plain tree widget filled with as many items; the x10 column
// shows how each figure grows with ten times the data (linear: about 10).

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "common/log/HxLog.h"
#include "dbc/DbcMessageMap.h"
#include "dbc/ui/DBCSignalSelectDialog.h"
#include "dbc/ui/DbcMessageSelectDialog.h"
#include "dbc/ui/DbcSignalEditWidget.h"

namespace {

constexpr int kRuns = 5;

// Only work and the event processing after it are timed; prepare restores the starting state off
// the clock before every run. Processing events inside the timing charges queued layout and paint
// work to the action that caused it. Taking the minimum drops runs disturbed by other load: 12, 9
// and 30 ms give 9.
double bestOf(const std::function<void()>& prepare, const std::function<void()>& work, int runs = kRuns) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        QCoreApplication::processEvents();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

DbcMessageMap scaled(const DbcMessageMap& map, int copies) {
    DbcMessageMap result;
    for (int copy = 0; copy < copies; ++copy) {
        for (const DbcMessage& message : map) {
            DbcMessage m = message;
            // Each copy is shifted by 0x100000, so id 0x123 becomes 0x200123 in copy 2. The map
            // keeps its full size only if no shifted id meets another one. Copy 0 keeps its ids
            // but still gets the "_0" name suffix.
            m.id = message.id + uint32_t(copy) * 0x100000u;
            m.name = message.name + QStringLiteral("_%1").arg(copy);
            result.insert(m.id, m);
        }
    }
    return result;
}

// Matches the whole label exactly and returns the first hit. The callers click the result without
// a null test, so the labels they pass must exist in the dialog.
QPushButton* button(QWidget& parent, const char* text) {
    for (QPushButton* b : parent.findChildren<QPushButton*>())
        if (b->text() == QLatin1String(text))
            return b;
    return nullptr;
}

// Best times in milliseconds for one dialog on one map; print sets two of these side by side.
struct Figures {
    double baseline = 0, construct = 0, keystroke = 0, sort = 0, selectAll = 0, deselectAll = 0, result = 0;
};

// Runs the same steps on either dialog; what differs between them comes in as callbacks. The map
// must outlive the call because the dialogs are built with a pointer to it. The steps share one
// dialog, so each must leave a state the next can start from.
template <typename Dialog, typename MakeDialog>
Figures measure(const DbcMessageMap& map, MakeDialog make, const char* filterName, const char* keys,
                const std::function<void(Dialog&)>& tickAll, const std::function<void(Dialog&)>& untickAll,
                const std::function<size_t(Dialog&)>& readResult) {
    Figures f;
    f.baseline = bestOf([] {}, [&] {
        QTreeWidget tree;
        QList<QTreeWidgetItem*> top;
        for (const DbcMessage& m : map) {
            auto* item = new QTreeWidgetItem(QStringList{m.name});
            for (const DbcSignal& s : m.signalList)
                new QTreeWidgetItem(item, QStringList{s.name});
            top << item;
        }
        tree.addTopLevelItems(top);
        tree.show();
    });
    std::unique_ptr<Dialog> dialog;
    // The previous dialog is destroyed in the untimed part, so only building and showing count.
    // The dialog of the last run stays alive and serves all the steps below.
    f.construct = bestOf([&] { dialog.reset(); }, [&] {
        dialog.reset(make(map));
        dialog->show();
    });
    // Found by object name, so renaming the filter field in a dialog means changing the name
    // passed in here.
    auto* filter = dialog->template findChild<QLineEdit*>(QLatin1String(filterName));
    auto* tree = dialog->template findChild<QTreeWidget*>();
    // One keystroke at a time, as a user types.
    double worstKey = 0;
    for (const char* k = keys; *k; ++k) {
        const QString text = filter->text() + QLatin1Char(*k);
        // The untimed part puts back the text without its last character, so each run repeats the
        // same single keystroke: for the third key of "speed", from "sp" to "spe". The best of
        // three runs is kept per key, then the slowest key is reported.
        worstKey = std::max(worstKey, bestOf([&] { filter->setText(text.left(text.size() - 1)); },
                                             [&] { filter->setText(text); }, 3));
    }
    f.keystroke = worstKey;
    // The filter still holds the whole typed word here. Clearing it, and handling the resulting
    // events off the clock, lets the sort and tick steps work on the unfiltered tree.
    filter->clear();
    QCoreApplication::processEvents();
    // Sorting by the other column first gives the timed sort real reordering to do; a tree already
    // in order would flatter the figure.
    f.sort = bestOf([&] { tree->sortByColumn(1, Qt::AscendingOrder); }, [&] { tree->sortByColumn(0, Qt::AscendingOrder); });
    // Each tick or untick run first puts the opposite action through untimed, so that a repeated
    // run still has something to change.
    f.selectAll = bestOf([&] { untickAll(*dialog); }, [&] { tickAll(*dialog); });
    f.result = bestOf([&] { tickAll(*dialog); }, [&] { readResult(*dialog); });
    f.deselectAll = bestOf([&] { tickAll(*dialog); }, [&] { untickAll(*dialog); });
    return f;
}

void print(const char* name, const Figures& one, const Figures& ten, const char* tickName = "Select All",
           const char* untickName = "Deselect All") {
    // The last column is the large time over the small one: 2 ms and 20 ms print 10.0. A zero
    // first figure prints 0.0 instead of dividing.
    auto row = [](const char* what, double a, double b) {
        std::printf("  %-34s %9.2f ms %9.2f ms   x10: %5.1f\n", what, a, b, a > 0 ? b / a : 0.0);
    };
    std::printf("%s\n", name);
    row("baseline: plain tree fill + show", one.baseline, ten.baseline);
    row("construction to first show", one.construct, ten.construct);
    row("one filter keystroke (worst)", one.keystroke, ten.keystroke);
    row("header click re-sort", one.sort, ten.sort);
    row(tickName, one.selectAll, ten.selectAll);
    row(untickName, one.deselectAll, ten.deselectAll);
    row("getSelectedSignals, all ticked", one.result, ten.result);
}

DbcMessage fdMessage() {
    DbcMessage m;
    m.id = 0x123;
    m.name = QStringLiteral("Fd64");
    m.size = 64;
    m.canFd = true;
    for (int i = 0; i < 64; ++i) {
        DbcSignal s;
        s.name = QStringLiteral("S%1").arg(i);
        // The one-byte signals lie end to end: the last starts at bit 504 and ends at bit 512,
        // exactly filling the 64 bytes.
        s.startBit = uint16_t(i * 8);
        s.size = 8;
        s.maximum = 255;
        // Signals 0, 4, 8 and so on up to 60 get value texts, so the editor is measured with 16
        // such signals among 48 plain ones.
        if (i % 4 == 0)
            s.valueDescriptions = {{0, "Off"}, {1, "On"}, {2, "Error"}};
        m.signalList.push_back(s);
    }
    return m;
}

} // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication constructor, which picks the platform plugin. A platform
    // already set in the environment is kept; an unset or empty one becomes offscreen.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Without buffering, each line appears as soon as it is printed, even when the output goes to
    // a pipe or file.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const DbcMessageMap real =
        loadDbcMessageMap(QStringLiteral(HX_TESTDATA_DIR "/dbc/ford_lincoln_base_pt.dbc"), QStringLiteral("UTF-8"));
    const DbcMessageMap big = scaled(real, 10);
    int signalCount = 0;
    for (const DbcMessage& m : real)
        signalCount += int(m.signalList.size());
    std::printf("ford_lincoln_base_pt.dbc: %d messages, %d signals; synthetic: x10\n", int(real.size()), signalCount);
    std::printf("  %-34s %12s %12s\n", "", "real", "x10");

    auto messageDialog = [](const DbcMessageMap& map) {
        using D = DbcMessageSelectDialog;
        return measure<D>(
            map, [](const DbcMessageMap& m) { return new D(&m); }, "signalFilter", "speed",
            [](D& d) { button(d, "Select All")->click(); }, [](D& d) { button(d, "Deselect All")->click(); },
            [](D& d) { return d.getSelectedSignals().size(); });
    };
    print("DbcMessageSelectDialog", messageDialog(real), messageDialog(big));

    auto signalDialog = [](const DbcMessageMap& map) {
        using D = DBCSignalSelectDialog;
        // Built once, outside the timed work, and captured by value in the tick callback, so
        // collecting the names does not count towards the figure.
        DbcSignalPreselection everything;
        for (const DbcMessage& m : map)
            for (const DbcSignal& s : m.signalList)
                everything[m.id] << s.name;
        // The one bulk tick this dialog offers is the pre-selection; a user
        // unticks one message at a time (its tree's first message here).
        auto untickFirst = [](D& d) { d.findChild<QTreeWidget*>()->topLevelItem(0)->setCheckState(0, Qt::Unchecked); };
        return measure<D>(
            map, [](const DbcMessageMap& m) { return new D(&m, 1); }, "signalFilter", "speed",
            [everything](D& d) { d.setSelectedSignals(everything); }, untickFirst,
            [](D& d) { return size_t(d.getSelectedSignals().size()); });
    };
    print("DBCSignalSelectDialog", signalDialog(real), signalDialog(big), "pre-tick every signal",
          "untick one message (click)");

    const DbcMessage fd = fdMessage();
    DbcSignalEditWidget editor(3);
    editor.show();
    const QByteArray data(64, '\x01');
    const double setMessage = bestOf([] {}, [&] { editor.setMessage(fd, data); });
    auto* line = editor.findChild<QLineEdit*>(QStringLiteral("dataLine"));
    // Every run starts again from the 0x01 bytes, so the new text is a real change to the data
    // each time.
    const double dataEdit = bestOf([&] { editor.setMessage(fd, data); }, [&] {
        // Yields 64 groups of "02" separated by spaces, 191 characters after trimming. Setting
        // text from code does not make QLineEdit emit editingFinished, so the signal is raised by
        // hand to stand for the user leaving the field.
        line->setText(QString(QStringLiteral("02 ")).repeated(64).trimmed());
        emit line->editingFinished();
    });
    std::printf("DbcSignalEditWidget, 64-byte message with 64 signals\n");
    std::printf("  %-34s %9.2f ms\n  %-34s %9.2f ms\n", "setMessage", setMessage, "data-line edit", dataEdit);
    return 0;
}
