// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/XlsxExport.h"

#include <xlsxwriter.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "history/TransactionFields.h"
#include "text/Error.h"

namespace zelminor {

namespace {

// libxlsxwriter writes to a name and can't be given our atomic file: it
// writes a temporary name beside the target, which is flushed and renamed
// over it only when the workbook is complete.
class TemporaryName {
public:
    explicit TemporaryName(const std::filesystem::path& target) : target_(target) {
        std::random_device random;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".tmp-%08x", random());
        path_ = target.string() + suffix;
    }
    ~TemporaryName() {
        if (!done_) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void commit() {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int err = errno;
            if (fd >= 0) ::close(fd);
            throw fileCreateError(target_.string(), systemErrorText(err));
        }
        ::close(fd);
        if (::rename(path_.c_str(), target_.c_str()) != 0)
            throw fileCreateError(target_.string(), systemErrorText(errno));
        done_ = true;
        const std::filesystem::path folder = target_.parent_path().empty() ? "." : target_.parent_path();
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

private:
    std::filesystem::path target_;
    std::string path_;
    bool done_ = false;
};

[[noreturn]] void fail(const std::filesystem::path& target, lxw_error error) {
    // The library's reason in its own words, after the program's message.
    throw fileCreateError(target.string(), std::string("XLSX: ") + lxw_strerror(error));
}

struct Book {
    lxw_workbook* wb = nullptr;
    lxw_format *bold = nullptr, *euro = nullptr, *date = nullptr, *dateTime = nullptr, *percent = nullptr;
    std::filesystem::path target;
    TemporaryName temp;
    std::string tmpdir;

    explicit Book(const std::filesystem::path& file) : target(file), temp(file) {
        tmpdir = target.parent_path().empty() ? std::string(".") : target.parent_path().string();
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpdir.data();
        options.use_zip64 = LXW_TRUE;
        wb = workbook_new_opt(temp.path().c_str(), &options);
        if (!wb) throw fileCreateError(target.string(), systemErrorText(errno ? errno : EIO));
        bold = workbook_add_format(wb);
        format_set_bold(bold);
        euro = workbook_add_format(wb);
        format_set_num_format(euro, "#,##0.00 \xE2\x82\xAC");
        date = workbook_add_format(wb);
        format_set_num_format(date, "dd.mm.yyyy");
        dateTime = workbook_add_format(wb);
        format_set_num_format(dateTime, "dd.mm.yyyy hh:mm:ss");
        percent = workbook_add_format(wb);
        format_set_num_format(percent, "0.0%");
    }
    ~Book() {
        if (wb) workbook_close(wb);  // an unfinished one: its temporary file goes with `temp`
    }
    lxw_worksheet* sheet(const char* name) {
        lxw_worksheet* s = workbook_add_worksheet(wb, name);
        if (!s) fail(target, LXW_ERROR_MEMORY_MALLOC_FAILED);
        return s;
    }
    void close() {
        const lxw_error error = workbook_close(wb);
        wb = nullptr;
        if (error != LXW_NO_ERROR) fail(target, error);
        temp.commit();
    }
};

// A spreadsheet reads "_x0041_" in a string as the character it names
// (libxlsxwriter writes control characters so); a text that holds such a
// sequence, or "_x0041" before a control character, keeps it with its "_"
// escaped as "_x005F_" (where the escape was not needed, it reads as "_").
const char* keptText(std::string_view text, std::string& buffer) {
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    buffer.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) && hex(text[i + 3]) &&
            hex(text[i + 4]) && hex(text[i + 5]) &&
            (text[i + 6] == '_' || static_cast<unsigned char>(text[i + 6]) < 0x20))
            buffer += "_x005F";
        buffer += text[i];
    }
    return buffer.c_str();
}

void check(const Book& book, lxw_error error) {
    if (error != LXW_NO_ERROR) fail(book.target, error);
}

void writeReport(Book& book, lxw_worksheet* ws, const ResultTable& table, const ReportCells& cells,
                 const ProgressObserver& progress) {
    const int rows = table.rowCount(), columns = table.columnCount();
    std::string buffer;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const ReportCells::Value v = cells.value(c, r);
            const auto row = static_cast<lxw_row_t>(r);
            const auto col = static_cast<lxw_col_t>(c);
            lxw_error e = LXW_NO_ERROR;
            if (v.kind == CellKind::Amount) {
                e = worksheet_write_number(ws, row, col, static_cast<double>(v.cents) / 100.0, book.euro);
            } else if (v.kind == CellKind::Date) {
                e = worksheet_write_number(ws, row, col, v.serial, v.withTime ? book.dateTime : book.date);
            } else {
                const std::string_view t = table.cell(c, r);
                if (t.empty()) continue;
                // Strings only: a cell that looks like a formula stays its text.
                e = worksheet_write_string(ws, row, col, keptText(t, buffer), r == 0 ? book.bold : nullptr);
            }
            check(book, e);
        }
        if (r % 65536 == 65535)
            reportProgress(progress, {Phase::Export, static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(rows)});
    }
    worksheet_freeze_panes(ws, 1, 0);
    if (rows > 0 && columns > 0)
        worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(rows - 1), static_cast<lxw_col_t>(columns - 1));
}

// A row of labels in bold.
void header(Book& book, lxw_worksheet* ws, lxw_row_t row, std::initializer_list<const char*> labels) {
    lxw_col_t c = 0;
    for (const char* l : labels) check(book, worksheet_write_string(ws, row, c++, l, book.bold));
}

void euros(Book& book, lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, std::optional<std::int64_t> cents) {
    if (cents) check(book, worksheet_write_number(ws, row, col, static_cast<double>(*cents) / 100.0, book.euro));
}

void writeChanges(Book& book, const std::vector<ChangeRow>& changes) {
    lxw_worksheet* ws = book.sheet("Änderungen");
    header(book, ws, 0,
           {"Nummer", "Datum", "Programm", "Änderung", "Status vorher", "Status jetzt", "Provision vorher",
            "Provision jetzt"});
    lxw_row_t r = 1;
    std::string buffer;
    for (const ChangeRow& c : changes) {
        check(book, worksheet_write_string(ws, r, 0, keptText(c.number, buffer), nullptr));
        if (c.day) check(book, worksheet_write_number(ws, r, 1, 25569.0 + *c.day, book.date));
        check(book, worksheet_write_string(ws, r, 2, keptText(c.program, buffer), nullptr));
        const char* kind = c.kind == "new"      ? "neu"
                           : c.kind == "status" ? "Status"
                           : c.kind == "amount" ? "Betrag"
                                                : "entfallen";
        check(book, worksheet_write_string(ws, r, 3, kind, nullptr));
        if (c.oldStatus) check(book, worksheet_write_string(ws, r, 4, c.oldStatus->c_str(), nullptr));
        if (c.newStatus) check(book, worksheet_write_string(ws, r, 5, c.newStatus->c_str(), nullptr));
        euros(book, ws, r, 6, c.oldCommission);
        euros(book, ws, r, 7, c.newCommission);
        ++r;
    }
    worksheet_freeze_panes(ws, 1, 0);
}

void figuresRow(Book& book, lxw_worksheet* ws, lxw_row_t r, const char* label, double now, double before, bool money,
                bool share = false) {
    check(book, worksheet_write_string(ws, r, 0, label, nullptr));
    lxw_format* f = share ? book.percent : money ? book.euro : nullptr;
    check(book, worksheet_write_number(ws, r, 1, now, f));
    check(book, worksheet_write_number(ws, r, 2, before, f));
    check(book, worksheet_write_number(ws, r, 3, now - before, f));
    if (before != 0) check(book, worksheet_write_number(ws, r, 4, (now - before) / before, book.percent));
}

void writeKeyFigures(Book& book, const Analysis& a, const std::string& period) {
    lxw_worksheet* ws = book.sheet("Auswertung");
    check(book, worksheet_write_string(ws, 0, 0, ("Zeitraum: " + period).c_str(), book.bold));
    header(book, ws, 1, {"Kennzahl", "Zeitraum", "Vorperiode", "Änderung", "Änderung in %"});
    const auto e = [](std::int64_t c) { return static_cast<double>(c) / 100.0; };
    lxw_row_t r = 2;
    figuresRow(book, ws, r++, "Provision gesamt", e(a.current.commission), e(a.previous.commission), true);
    figuresRow(book, ws, r++, "freigegeben", e(a.current.approved), e(a.previous.approved), true);
    figuresRow(book, ws, r++, "offen", e(a.current.open), e(a.previous.open), true);
    figuresRow(book, ws, r++, "storniert", e(a.current.cancelled), e(a.previous.cancelled), true);
    figuresRow(book, ws, r++, "Umsatz", e(a.current.revenue), e(a.previous.revenue), true);
    figuresRow(book, ws, r++, "Transaktionen", static_cast<double>(a.current.transactions),
               static_cast<double>(a.previous.transactions), false);
    figuresRow(book, ws, r++, "Stornoquote", a.current.cancelRate(), a.previous.cancelRate(), false, true);
    ++r;
    header(book, ws, r++, {"Offene Provisionen nach Alter", "Anzahl", "Provision"});
    for (const AgeBucket& age : a.ages) {
        check(book, worksheet_write_string(ws, r, 0, age.label, nullptr));
        check(book, worksheet_write_number(ws, r, 1, static_cast<double>(age.count), nullptr));
        euros(book, ws, r++, 2, age.cents);
    }
    check(book, worksheet_write_string(ws, ++r, 0, "ohne Datum", nullptr));
    check(book, worksheet_write_number(ws, r, 1, static_cast<double>(a.undated.transactions), nullptr));
    euros(book, ws, r, 2, a.undated.commission);
}

void writeGroups(Book& book, const char* sheet, const char* what, const std::vector<GroupRow>& rows) {
    lxw_worksheet* ws = book.sheet(sheet);
    header(book, ws, 0,
           {what, "Transaktionen", "Umsatz", "freigegeben", "offen", "storniert", "Stornoquote", "Provision Vorperiode",
            "Änderung"});
    lxw_row_t r = 1;
    std::string buffer;
    for (const GroupRow& g : rows) {
        check(book, worksheet_write_string(ws, r, 0, g.name.empty() ? "(ohne)" : keptText(g.name, buffer), nullptr));
        check(book, worksheet_write_number(ws, r, 1, static_cast<double>(g.figures.transactions), nullptr));
        euros(book, ws, r, 2, g.figures.revenue);
        euros(book, ws, r, 3, g.figures.approved);
        euros(book, ws, r, 4, g.figures.open);
        euros(book, ws, r, 5, g.figures.cancelled);
        check(book, worksheet_write_number(ws, r, 6, g.figures.cancelRate(), book.percent));
        euros(book, ws, r, 7, g.previous.commission);
        euros(book, ws, r, 8, g.figures.commission - g.previous.commission);
        ++r;
    }
    worksheet_freeze_panes(ws, 1, 0);
}

void writeChart(Book& book, const Analysis& a) {
    lxw_worksheet* ws = book.sheet("Diagramm");
    header(book, ws, 0, {"Zeitraum", "freigegeben", "offen", "storniert", "Umsatz"});
    lxw_row_t r = 1;
    for (const Bucket& b : a.buckets) {
        check(book, worksheet_write_string(ws, r, 0, b.label.c_str(), nullptr));
        euros(book, ws, r, 1, b.figures.approved);
        euros(book, ws, r, 2, b.figures.open);
        euros(book, ws, r, 3, b.figures.cancelled);
        euros(book, ws, r, 4, b.figures.revenue);
        ++r;
    }
    if (a.buckets.empty()) return;
    const auto last = static_cast<lxw_row_t>(a.buckets.size());
    lxw_chart* bars = workbook_add_chart(book.wb, LXW_CHART_COLUMN_STACKED);
    // Colours that stay apart for colour-blind readers (Okabe and Ito).
    const lxw_color_t colours[] = {0x009E73, 0xE69F00, 0xD55E00};
    for (lxw_col_t c = 1; c <= 3; ++c) {
        lxw_chart_series* s = chart_add_series(bars, nullptr, nullptr);
        chart_series_set_categories(s, "Diagramm", 1, 0, last, 0);
        chart_series_set_values(s, "Diagramm", 1, c, last, c);
        chart_series_set_name_range(s, "Diagramm", 0, c);
        lxw_chart_fill fill{};
        fill.color = colours[c - 1];
        chart_series_set_fill(s, &fill);
    }
    chart_title_set_name(bars, "Provision nach Status");
    chart_axis_set_name(bars->y_axis, "Provision (€)");
    worksheet_insert_chart(ws, 1, 6, bars);
    // Debian's libxlsxwriter (1.1.4) has no combined charts: the revenue has
    // a line chart of its own below the bars.
    lxw_chart* line = workbook_add_chart(book.wb, LXW_CHART_LINE);
    lxw_chart_series* revenue = chart_add_series(line, nullptr, nullptr);
    chart_series_set_categories(revenue, "Diagramm", 1, 0, last, 0);
    chart_series_set_values(revenue, "Diagramm", 1, 4, last, 4);
    chart_series_set_name_range(revenue, "Diagramm", 0, 4);
    chart_title_set_name(line, "Umsatz");
    chart_axis_set_name(line->y_axis, "Umsatz (€)");
    worksheet_insert_chart(ws, 17, 6, line);
}

}  // namespace

void writeReportXlsx(const std::filesystem::path& file, const ResultTable& table, const ReportCells& cells,
                     const WorkbookExtras& extras, const ProgressObserver& progress) {
    Book book(file);
    writeReport(book, book.sheet("Bericht"), table, cells, progress);
    if (extras.changes) writeChanges(book, *extras.changes);
    if (extras.analysis) {
        writeKeyFigures(book, *extras.analysis, extras.periodLabel);
        writeGroups(book, "Programme", "Programm", extras.analysis->programs);
        writeGroups(book, "Sub-IDs", "Sub-ID", extras.analysis->subIds);
        writeChart(book, *extras.analysis);
    }
    reportProgress(progress, {Phase::Export, static_cast<std::uint64_t>(table.rowCount()),
                              static_cast<std::uint64_t>(table.rowCount())});
    book.close();
}

void writeReportSheetXlsx(const std::filesystem::path& file, const ResultTable& table, const ReportCells& cells) {
    Book book(file);
    writeReport(book, book.sheet("Bericht"), table, cells, {});
    book.close();
}

}  // namespace zelminor
