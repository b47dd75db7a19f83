// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/XlsxExport.h"

#include <xlsxwriter.h>

#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "export/XlsxExportDetail.h"
#include "history/merge/TransactionFields.h"
#include "text/Error.h"
#include "text/FileIo.h"
#include "text/TextFile.h"
#include "value/ChangeKind.h"

namespace zelminor {

namespace {

std::uint32_t sheetRowLimit = LXW_ROW_MAX;
// The format's longest text, in UTF-16 units as Excel counts them.
constexpr std::size_t kCellUnits = 32'767;
// The widest column, in characters: a longer cell shows its beginning rather
// than push the other columns off the screen.
constexpr double kWidestColumn = 60;

// libxlsxwriter writes every number with printf's "%.16G", which takes its
// decimal point from LC_NUMERIC: under a German locale "12,5" and margins of
// "0,7", which no spreadsheet reads. The writing thread uses the "C" locale
// for as long as the workbook exists; the process and its other threads keep
// theirs.
class CNumbers {
public:
    CNumbers() : c_(::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {
        if (c_) previous_ = ::uselocale(c_);
    }
    ~CNumbers() {
        if (!c_) return;
        ::uselocale(previous_);
        ::freelocale(c_);
    }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;
    bool ok() const { return c_ != nullptr; }

private:
    locale_t c_;
    locale_t previous_ = nullptr;
};

bool isLibraryLine(std::string_view line) { return line.starts_with("[ERROR]") || line.starts_with("[WARNING]"); }

// libxlsxwriter tells of a failure on stderr too, in English ("[ERROR]
// workbook_close(): Error creating ..."), and the program says it in German.
// While a library call that may fail runs, descriptor 2 points at a file in
// memory; afterwards the library's lines are kept for the message, and what
// any other thread wrote meanwhile goes on to the real stderr. One call at a
// time, as descriptor 2 is the whole process's.
class LibraryOutput {
public:
    LibraryOutput() : lock_(mutex()) {
        std::fflush(stderr);
        memory_ = ::memfd_create("zelminor-xlsx-stderr", MFD_CLOEXEC);
        if (memory_ < 0) return;
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved_ >= 0 && ::dup2(memory_, STDERR_FILENO) < 0) {
            ::close(saved_);
            saved_ = -1;
        }
    }
    ~LibraryOutput() {
        (void)finish();
        if (memory_ >= 0) ::close(memory_);
    }
    LibraryOutput(const LibraryOutput&) = delete;
    LibraryOutput& operator=(const LibraryOutput&) = delete;

    // Puts stderr back; the library's lines.
    const std::string& finish() {
        if (saved_ < 0) return library_;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        std::string all, others;
        char block[4096];
        off_t at = 0;
        for (ssize_t n; (n = ::pread(memory_, block, sizeof block, at)) > 0; at += n)
            all.append(block, static_cast<std::size_t>(n));
        for (std::size_t begin = 0; begin < all.size();) {
            const std::size_t newline = all.find('\n', begin);
            const std::size_t end = newline == std::string::npos ? all.size() : newline + 1;
            const std::string_view line(all.data() + begin, end - begin);
            (isLibraryLine(line) ? library_ : others) += line;
            begin = end;
        }
        if (!others.empty()) (void)writeFully(STDERR_FILENO, others.data(), others.size());
        return library_;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    std::unique_lock<std::mutex> lock_;
    int memory_ = -1;
    int saved_ = -1;
    std::string library_;
};

// Why a libxlsxwriter call failed, in German: the system's reason where the
// library printed one ("System error = No space left on device", in the C
// locale's words) or left it in errno, else what its error code means.
std::string causeOf(lxw_error error, std::string_view printed, int err = 0) {
    constexpr std::string_view kSystem = "System error = ";
    if (const auto at = printed.find(kSystem); at != std::string_view::npos) {
        std::string_view reason = printed.substr(at + kSystem.size());
        reason = reason.substr(0, reason.find('\n'));
        for (int e = 1; e < 256; ++e)
            if (const char* text = ::strerrordesc_np(e); text && reason == text) return systemErrorText(e);
    }
    const bool fileError = error == LXW_ERROR_CREATING_XLSX_FILE || error == LXW_ERROR_CREATING_TMPFILE ||
                           error == LXW_ERROR_ZIP_FILE_OPERATION;
    if (fileError && err != 0) return systemErrorText(err);
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return systemErrorText(ENOMEM);
    case LXW_ERROR_CREATING_TMPFILE: return "Im Ordner der Datei kann keine Zwischendatei angelegt werden";
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return "Die Arbeitsmappe konnte nicht vollständig geschrieben werden";
    default: return "Die Arbeitsmappe konnte nicht geschrieben werden (Fehler " + std::to_string(error) + ")";
    }
}

struct Book {
    CNumbers numbers;  // first: it holds until the workbook is gone
    std::filesystem::path target;
    NamedTemporaryFile temp;  // what libxlsxwriter opens by name; renamed over the target when complete
    std::string tmpdir;
    lxw_workbook* wb = nullptr;
    lxw_format *bold = nullptr, *euro = nullptr, *date = nullptr, *dateTime = nullptr, *percent = nullptr;

    explicit Book(const std::filesystem::path& file) : target(file), temp(file) {
        if (!numbers.ok()) throw fileCreateError(target.string(), systemErrorText(ENOMEM));
        tmpdir = target.parent_path().empty() ? std::string(".") : target.parent_path().string();
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpdir.data();
        options.use_zip64 = LXW_TRUE;
        {
            LibraryOutput output;
            wb = workbook_new_opt(temp.path().c_str(), &options);
            if (!wb) throw fileCreateError(target.string(), causeOf(LXW_ERROR_MEMORY_MALLOC_FAILED, output.finish()));
        }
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
        if (!wb) return;
        LibraryOutput quiet;  // an unfinished one: its temporary file goes with `temp`
        workbook_close(wb);
    }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    lxw_worksheet* sheet(const std::string& name) {
        LibraryOutput output;
        lxw_worksheet* s = workbook_add_worksheet(wb, name.c_str());
        if (!s) {
            const std::string& printed = output.finish();
            const bool file = printed.find("tmpfile") != std::string::npos;
            fail(file ? LXW_ERROR_CREATING_TMPFILE : LXW_ERROR_MEMORY_MALLOC_FAILED, printed);
        }
        return s;
    }
    void close() {
        lxw_error error = LXW_NO_ERROR;
        int err = 0;
        std::string printed;
        {
            LibraryOutput output;
            errno = 0;
            error = workbook_close(wb);
            err = errno;
            printed = output.finish();
        }
        wb = nullptr;
        if (error != LXW_NO_ERROR) throw fileCreateError(target.string(), causeOf(error, printed, err));
        temp.commit();
    }
    [[noreturn]] void fail(lxw_error error, std::string_view printed = {}) const {
        throw fileCreateError(target.string(), causeOf(error, printed));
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
    if (error != LXW_NO_ERROR) book.fail(error);
}

// How many UTF-8 bytes of text are at most kCellUnits UTF-16 units; a
// sequence is never cut in two.
std::size_t fittingBytes(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;
        const std::size_t add = byte >= 0xF0 ? 2 : 1;  // beyond the BMP: a surrogate pair
        if (units + add > kCellUnits) return i;
        units += add;
    }
    return text.size();
}

std::size_t codePoints(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The characters of an amount in "#,##0.00 €": "-1.234,56 €".
int euroChars(std::int64_t cents) {
    std::uint64_t euros = (cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents)) / 100;
    int digits = 1;
    while (euros >= 10) {
        euros /= 10;
        ++digits;
    }
    return (cents < 0 ? 1 : 0) + digits + (digits - 1) / 3 + 5;
}

int digitCount(std::int64_t n) { return static_cast<int>(std::to_string(n).size()); }

// "12.345", as a German reader counts.
std::string groupedCount(std::int64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

// A table of the workbook, written row by row. Past the format's last row it
// goes on in a sheet of its own ("Bericht (2)", ...) that begins with the
// header again; a text longer than the format allows is cut there and counted
// in a note below the table; every column is as wide as its widest cell
// (widths may be set at any time before the workbook is closed, also in
// constant-memory mode, so no pass ahead of the rows is needed).
class SheetWriter {
public:
    SheetWriter(Book& book, std::string name, std::vector<std::string> header = {}, bool filter = false)
        : book_(book), name_(std::move(name)), header_(std::move(header)), filter_(filter) {
        open();
    }

    // Starts the next row; a data row is inside the autofilter, the rows of
    // totals and notes below the table are not.
    void next(bool data = true) {
        if (row_ + 1 >= static_cast<std::int64_t>(sheetRowLimit)) {
            close();
            open();
        }
        if (!data) filter();
        ++row_;
        if (data) lastData_ = row_;
    }
    void text(lxw_col_t col, std::string_view t, lxw_format* format = nullptr, bool measured = true) {
        if (t.size() > kCellUnits) {
            if (const std::size_t fits = fittingBytes(t); fits < t.size()) {
                t = t.substr(0, fits);
                ++cut_;
            }
        }
        check(book_, worksheet_write_string(ws_, row(), col, keptText(t, buffer_), format));
        // A text is never wider than its bytes: most cells need no counting.
        if (measured && static_cast<double>(t.size()) > width(col) && width(col) < kWidestColumn)
            measure(col, static_cast<double>(codePoints(t)) * (format == book_.bold ? kBoldWidth : 1.0));
    }
    void number(lxw_col_t col, double value, lxw_format* format, int chars) {
        check(book_, worksheet_write_number(ws_, row(), col, value, format));
        measure(col, chars);
    }
    void euros(lxw_col_t col, std::optional<std::int64_t> cents) {
        if (cents) number(col, static_cast<double>(*cents) / 100.0, book_.euro, euroChars(*cents));
    }
    void date(lxw_col_t col, double serial, bool withTime) {
        number(col, serial, withTime ? book_.dateTime : book_.date, withTime ? 19 : 10);
    }
    void count(lxw_col_t col, std::int64_t n) { number(col, static_cast<double>(n), nullptr, digitCount(n)); }
    void share(lxw_col_t col, double fraction) { number(col, fraction, book_.percent, 7); }

    // The note of cut cells, then the last sheet's widths, frozen header and filter.
    void finish() {
        if (cut_ > 0) {
            next(false);
            next(false);
            const std::string note =
                cut_ == 1 ? "Hinweis: 1 Zelle war länger als 32.767 Zeichen und ist hier nach 32.767 Zeichen "
                            "abgeschnitten; die CSV-Datei enthält sie vollständig."
                          : "Hinweis: " + groupedCount(cut_) +
                                " Zellen waren länger als 32.767 Zeichen und sind hier nach 32.767 Zeichen "
                                "abgeschnitten; die CSV-Datei enthält sie vollständig.";
            text(0, note, nullptr, false);
        }
        close();
    }
    lxw_worksheet* worksheet() const { return ws_; }

private:
    static constexpr double kBoldWidth = 1.1;

    lxw_row_t row() const { return static_cast<lxw_row_t>(row_); }
    double width(lxw_col_t col) const { return col < widths_.size() ? widths_[col] : 0; }
    void measure(lxw_col_t col, double chars) {
        if (col >= widths_.size()) widths_.resize(col + 1, 0);
        widths_[col] = std::max(widths_[col], chars);
    }
    void open() {
        ++sheets_;
        ws_ = book_.sheet(sheets_ == 1 ? name_ : name_ + " (" + std::to_string(sheets_) + ")");
        widths_.assign(header_.size(), 0);
        row_ = -1;
        lastData_ = 0;
        filtered_ = false;
        if (header_.empty()) return;
        row_ = 0;
        for (std::size_t c = 0; c < header_.size(); ++c) {
            if (header_[c].empty()) continue;
            text(static_cast<lxw_col_t>(c), header_[c], book_.bold);
            // Room for the filter's button beside the label.
            if (filter_) measure(static_cast<lxw_col_t>(c), width(static_cast<lxw_col_t>(c)) + 2);
        }
    }
    void close() {
        for (std::size_t c = 0; c < widths_.size(); ++c)
            if (widths_[c] > 0)
                check(book_, worksheet_set_column(ws_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                                  std::min(kWidestColumn, widths_[c] + 1), nullptr));
        if (header_.empty()) return;
        worksheet_freeze_panes(ws_, 1, 0);
        filter();
    }
    // The autofilter over the header and the data rows. In constant-memory
    // mode it can't name a row above the one being written, so it is set
    // before the first row below the data.
    void filter() {
        if (!filter_ || filtered_ || header_.empty()) return;
        check(book_, worksheet_autofilter(ws_, 0, 0, static_cast<lxw_row_t>(lastData_),
                                          static_cast<lxw_col_t>(header_.size() - 1)));
        filtered_ = true;
    }

    Book& book_;
    std::string name_;
    std::vector<std::string> header_;
    bool filter_;
    bool filtered_ = false;
    lxw_worksheet* ws_ = nullptr;
    int sheets_ = 0;
    std::int64_t row_ = -1;
    std::int64_t lastData_ = 0;
    std::int64_t cut_ = 0;
    std::vector<double> widths_;
    std::string buffer_;
};

void writeReport(Book& book, const ResultTable& table, const ReportCells& cells, const ProgressObserver& progress) {
    const int rows = table.rowCount(), columns = table.columnCount();
    std::vector<std::string> header;
    if (rows > 0)
        for (int c = 0; c < columns; ++c) header.emplace_back(table.cell(c, 0));
    SheetWriter out(book, "Bericht", std::move(header), true);
    const int dataEnd = cells.dataEndRow();
    for (int r = 1; r < rows; ++r) {
        out.next(r < dataEnd);
        for (int c = 0; c < columns; ++c) {
            const ReportCells::Value v = cells.value(c, r);
            const auto col = static_cast<lxw_col_t>(c);
            if (v.kind == CellKind::Amount) {
                out.euros(col, v.cents);
            } else if (v.kind == CellKind::Date) {
                out.date(col, v.serial, v.withTime);
            } else {
                // Strings only: a cell that looks like a formula stays its text.
                const std::string_view t = table.cell(c, r);
                if (!t.empty()) out.text(col, t);
            }
        }
        if (r % 65536 == 65535)
            reportProgress(progress, {Phase::Export, static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(rows)});
    }
    out.finish();
}

void writeChanges(Book& book, const std::vector<ChangeRow>& changes) {
    SheetWriter out(book, "Änderungen",
                    {"Nummer", "Datum", "Programm", "Änderung", "Status vorher", "Status jetzt", "Provision vorher",
                     "Provision jetzt"});
    for (const ChangeRow& c : changes) {
        out.next();
        out.text(0, c.number);
        if (c.day) out.date(1, 25569.0 + *c.day, false);
        out.text(2, c.program);
        out.text(3, changeKindLabel(c.kind));
        if (c.oldStatus) out.text(4, *c.oldStatus);
        if (c.newStatus) out.text(5, *c.newStatus);
        out.euros(6, c.oldCommission);
        out.euros(7, c.newCommission);
    }
    out.finish();
}

enum class Figure { Money, Count, Share };

void figuresRow(Book& book, SheetWriter& out, const char* label, double now, double before, Figure kind) {
    out.next();
    out.text(0, label);
    const auto put = [&](lxw_col_t col, double v) {
        switch (kind) {
        case Figure::Money: out.number(col, v, book.euro, euroChars(std::llround(v * 100))); break;
        case Figure::Count: out.count(col, std::llround(v)); break;
        case Figure::Share: out.share(col, v); break;
        }
    };
    put(1, now);
    put(2, before);
    put(3, now - before);
    if (before != 0) out.share(4, (now - before) / before);
}

void writeKeyFigures(Book& book, const Analysis& a, const std::string& period) {
    SheetWriter out(book, "Auswertung");
    out.next();
    out.text(0, "Zeitraum: " + period, book.bold, false);
    out.next();
    for (lxw_col_t c = 0; const char* l : {"Kennzahl", "Zeitraum", "Vorperiode", "Änderung", "Änderung in %"})
        out.text(c++, l, book.bold);
    const auto e = [](std::int64_t c) { return static_cast<double>(c) / 100.0; };
    figuresRow(book, out, "Provision gesamt", e(a.current.commission), e(a.previous.commission), Figure::Money);
    figuresRow(book, out, "freigegeben", e(a.current.approved), e(a.previous.approved), Figure::Money);
    figuresRow(book, out, "offen", e(a.current.open), e(a.previous.open), Figure::Money);
    figuresRow(book, out, "storniert", e(a.current.cancelled), e(a.previous.cancelled), Figure::Money);
    figuresRow(book, out, "Umsatz", e(a.current.revenue), e(a.previous.revenue), Figure::Money);
    figuresRow(book, out, "Transaktionen", static_cast<double>(a.current.transactions),
               static_cast<double>(a.previous.transactions), Figure::Count);
    figuresRow(book, out, "Stornoquote", a.current.cancelRate(), a.previous.cancelRate(), Figure::Share);
    out.next(false);
    out.next();
    for (lxw_col_t c = 0; const char* l : {"Offene Provisionen nach Alter", "Anzahl", "Provision"})
        out.text(c++, l, book.bold);
    for (const AgeBucket& age : a.ages) {
        out.next();
        out.text(0, age.label);
        out.count(1, age.count);
        out.euros(2, age.cents);
    }
    out.next(false);
    out.next();
    out.text(0, "ohne Datum");
    out.count(1, a.undated.transactions);
    out.euros(2, a.undated.commission);
    out.finish();
}

void writeGroups(Book& book, const char* sheet, const char* what, const std::vector<GroupRow>& rows) {
    SheetWriter out(book, sheet,
                    {what, "Transaktionen", "Umsatz", "freigegeben", "offen", "storniert", "Stornoquote",
                     "Provision Vorperiode", "Änderung"});
    for (const GroupRow& g : rows) {
        out.next();
        out.text(0, g.name.empty() ? std::string_view("(ohne)") : std::string_view(g.name));
        out.count(1, g.figures.transactions);
        out.euros(2, g.figures.revenue);
        out.euros(3, g.figures.approved);
        out.euros(4, g.figures.open);
        out.euros(5, g.figures.cancelled);
        out.share(6, g.figures.cancelRate());
        out.euros(7, g.previous.commission);
        out.euros(8, g.figures.commission - g.previous.commission);
    }
    out.finish();
}

void writeChart(Book& book, const Analysis& a) {
    SheetWriter out(book, "Diagramm", {"Zeitraum", "freigegeben", "offen", "storniert", "Umsatz"});
    for (const Bucket& b : a.buckets) {
        out.next();
        out.text(0, b.label);
        out.euros(1, b.figures.approved);
        out.euros(2, b.figures.open);
        out.euros(3, b.figures.cancelled);
        out.euros(4, b.figures.revenue);
    }
    out.finish();
    if (a.buckets.empty()) return;
    lxw_worksheet* ws = out.worksheet();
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
    writeReport(book, table, cells, progress);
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
    writeReport(book, table, cells, {});
    book.close();
}

namespace detail {
void setSheetRowLimitForTesting(std::uint32_t rows) { sheetRowLimit = rows == 0 ? LXW_ROW_MAX : std::max(rows, 2u); }
}  // namespace detail

}  // namespace zelminor
