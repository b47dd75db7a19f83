// SPDX-License-Identifier: GPL-3.0-or-later
// report_bench (LINES | --input FILE) [--download | --url URL] [--chunked] [--fixed-measurer] [--replace-html] [--keep]
// report_bench --serve FILE [--port-fd FD] [--chunked]
// report_bench --network awin --input FILE.json [--fixed-measurer] [--keep]
//
// Runs the Superclix pipeline and prints the wall time and the peak resident
// memory of each phase: download into the report file (only with --download /
// --url, or for a generated report), import, column sizing, totals, HTML.
//
// LINES: a deterministic report of that many lines is generated and fetched
// from a server in a child process. --input FILE: the engine phases run on a
// stored report file (Windows-1252, as the program stores it); with
// --download a child process serves FILE first and the run starts with its
// download, --url fetches it from a server of your own (nginx, or a
// `report_bench --serve FILE` started beforehand). --fixed-measurer sizes
// columns with a fixed-width measurer, which needs no Qt: report_bench links
// none, and hands the grid font over to report_bench_ui.
//
// --network awin runs Awin's import of a stored answer instead (a JSON array,
// as `gen_awin.py` writes it): the table with its totals per currency, the
// column sizing, the HTML.
//
// The last line sums the figures up for scripts:
//   result engine_ms=... engine_peak_mib=... run_ms=... run_peak_mib=... html_replace_ms=...
// --replace-html runs the HTML phase once more, over the file it wrote, as
// every run in the window replaces the previous one's: html_replace_ms (0
// without it); it counts in neither sum.
// --serve answers every GET on 127.0.0.1 with FILE until killed; --chunked
// sends it chunked (Transfer-Encoding) instead of with its Content-Length.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/ReportServer.h"
#include "report/AutoSize.h"
#include "report/AwinJson.h"
#include "report/AwinReport.h"
#include "report/HtmlExport.h"
#include "report/Import.h"
#include "report/ReportBody.h"
#include "report/ReportContext.h"
#include "report/Network.h"
#include "report/SuperclixReport.h"
#include "text/TextFile.h"

#ifdef ZELMINOR_BENCH_WITH_UI
#include <QApplication>

#include "ui/GridMeasurer.h"
#include "ui/ProgramStart.h"
#endif

namespace {

using namespace zelminor;

// A small LCG: the same report on every machine and run.
struct Random {
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    unsigned next(unsigned bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>((state >> 33) % bound);
    }
};

void appendNumber(std::string& out, unsigned value, int minDigits = 1) {
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    for (auto digits = end - buf; digits < minDigits; ++digits) out += '0';
    out.append(buf, end);
}

void appendAmount(std::string& out, unsigned cents) {
    appendNumber(out, cents / 100);
    out += ',';
    appendNumber(out, cents % 100, 2);
}

void appendDate(std::string& out, Random& rnd) {
    out += "2013-";
    appendNumber(out, 1 + rnd.next(12), 2);
    out += '-';
    appendNumber(out, 1 + rnd.next(28), 2);
}

void appendDateTime(std::string& out, Random& rnd) {
    appendDate(out, rnd);
    out += ' ';
    appendNumber(out, rnd.next(24), 2);
    out += ':';
    appendNumber(out, rnd.next(60), 2);
    out += ':';
    appendNumber(out, rnd.next(60), 2);
}

// Appends a Superclix-like export as the service sends it (ISO-8859-1):
// 12 fields and a trailing ";" per line, some of them quoted.
void appendReport(std::string& out, long lines) {
    // clang-format off
    static const char* const kPrograms[] = {
        "Gartenm\xF6" "bel M\xFC" "ller", "B\xE4" "ckerei S\xFC\xDF", "Stra\xDF" "enbahn-Shop",
        "Kaffee & Co", "\"\xD6ko; Natur\"", "Fahrradh\xE4ndler", "Reiseb\xFC" "ro Sonne", "Buchladen",
    };
    // clang-format on
    static const char* const kStatus[] = {"freigegeben", "offen", "storniert"};
    Random rnd;
    out += "Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;Klickdatum;"
           "Bestelldatum;Bemerkung;\r\n";
    for (long i = 1; i < lines; ++i) {
        out += "TX";
        appendNumber(out, static_cast<unsigned>(i), 8);
        out += ';';
        out += '"';
        out += rnd.next(50) == 0 ? "Offen" : kStatus[rnd.next(3)];
        out += "\";";
        appendDate(out, rnd);
        out += ';';
        appendNumber(out, rnd.next(24), 2);
        out += ':';
        appendNumber(out, rnd.next(60), 2);
        out += ':';
        appendNumber(out, rnd.next(60), 2);
        out += ';';
        const unsigned revenue = 500 + rnd.next(50000);
        appendAmount(out, revenue / 10);
        out += ';';
        appendAmount(out, revenue);
        out += ';';
        out += kPrograms[rnd.next(8)];
        out += ';';
        appendNumber(out, 1000 + rnd.next(9000));
        out += ";\"kw";
        appendNumber(out, rnd.next(53), 2);
        out += rnd.next(4) == 0 ? ";mobil\";" : "\";";
        appendDateTime(out, rnd);
        out += ';';
        appendDateTime(out, rnd);
        out += ';';
        if (rnd.next(10) == 0) out += "\"Gutschein \"\"SOMMER\"\"\"";
        out += ";\r\n";
    }
}

// Peak resident memory since the last reset, in MiB (VmHWM).
double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}
double currentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}
// Lets the next phase's peak start from the memory in use now.
void resetPeak() {
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
}

class Phases {
public:
    template <typename F>
    void run(const char* name, F&& work, bool engine = true) {
        resetPeak();
        const double before = currentMiB();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double peak = peakMiB();
        // The growth is what the phase itself needed, whatever came before.
        std::printf("%-11s %9.1f ms   peak %7.1f MiB (+%.1f)   after %7.1f MiB\n", name, ms, peak, peak - before,
                    currentMiB());
        std::fflush(stdout);
        runMs_ += ms;
        runPeak_ = std::max(runPeak_, peak);
        if (engine) {
            engineMs_ += ms;
            enginePeak_ = std::max(enginePeak_, peak);
        }
    }
    double runMs() const { return runMs_; }
    double runPeak() const { return runPeak_; }
    double engineMs() const { return engineMs_; }
    double enginePeak() const { return enginePeak_; }

private:
    double runMs_ = 0, runPeak_ = 0, engineMs_ = 0, enginePeak_ = 0;
};

double mib(std::uintmax_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The download phase, as the report does it: the body goes into the report
// file while it arrives, so there is no store phase of its own.
void downloadReport(Phases& phases, const std::string& baseUrl, const std::filesystem::path& appDir) {
    ensureFolder(appDir / kReportsFolder);
    ensureFolder(appDir / networkInfo(Network::Superclix).folder);
    HttpClient client;
    const ReportInputs in{"4711", "geheim", "2013-01-01", "2013-12-31"};
    phases.run(
        "download",
        [&] {
            ReportFileSink report(appDir / networkInfo(Network::Superclix).csvFile);
            client.get(superclixUrl(baseUrl, in), report);
            report.commit();
        },
        false);
}

struct Options {
    long lines = 0;
    std::string input;
    std::string url;
    bool download = false;
    bool fixedMeasurer = false;
    bool keep = false;
    bool replaceHtml = false;
    bool chunked = false;
    std::string serve;
    int portFd = 1;
    bool awin = false;  // --network awin
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--fixed-measurer") o.fixedMeasurer = true;
        else if (a == "--keep") o.keep = true;
        else if (a == "--replace-html") o.replaceHtml = true;
        else if (a == "--download") o.download = true;
        else if (a == "--chunked") o.chunked = true;
        else if (a == "--input" && hasValue) o.input = argv[++i];
        else if (a == "--url" && hasValue) o.url = argv[++i];
        else if (a == "--serve" && hasValue) o.serve = argv[++i];
        else if (a == "--port-fd" && hasValue) o.portFd = std::atoi(argv[++i]);
        else if (a == "--network" && hasValue) {
            const std::string_view n = argv[++i];
            if (n == "awin") o.awin = true;
            else if (n != "superclix") return false;
        } else if (!a.empty() && a[0] != '-') o.lines = std::strtol(argv[i], nullptr, 10);
        else return false;
    }
    if (o.awin) return !o.input.empty() && o.lines < 1 && !o.download && o.url.empty();
    return !o.serve.empty() || (o.lines >= 1) != !o.input.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, opt)) {
        std::fprintf(
            stderr,
            "usage: %s (LINES | --input FILE) [--download | --url URL] [--chunked] [--fixed-measurer] [--replace-html] "
            "[--keep]\n"
            "       %s --serve FILE [--port-fd FD] [--chunked]\n"
            "       %s --network awin --input FILE.json [--fixed-measurer] [--keep]\n",
            argv[0], argv[0], argv[0]);
        return 2;
    }
    if (!opt.serve.empty()) return bench::serveReportFile(opt.serve, opt.portFd, opt.chunked);

    std::string folderTemplate = (std::filesystem::temp_directory_path() / "zelminor-bench-XXXXXX").string();
    if (!mkdtemp(folderTemplate.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path appDir = folderTemplate;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");

#ifdef ZELMINOR_BENCH_WITH_UI
    // Only the grid font needs a Qt application; the fixed measurer starts without one.
    std::optional<QApplication> app;
    std::unique_ptr<TextMeasurer> gridMeasurer;
    if (opt.fixedMeasurer) {
        gridMeasurer = std::make_unique<FixedWidthMeasurer>();
    } else {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app.emplace(argc, argv);
        gridMeasurer = std::make_unique<GridMeasurer>(programFont());
    }
    const TextMeasurer& measurer = *gridMeasurer;
    const char* measurerName = opt.fixedMeasurer ? "fixed width" : "grid font";
#else
    // The grid font is measured by the Qt build of this program.
    if (!opt.fixedMeasurer) {
        const std::filesystem::path withUi = self.parent_path() / "report_bench_ui";
        if (std::filesystem::exists(withUi)) {
            std::filesystem::remove_all(appDir);
            ::execv(withUi.c_str(), argv);
        }
    }
    const FixedWidthMeasurer measurer;
    const char* measurerName = "fixed width";
#endif

    Phases phases;
    double htmlReplaceMs = 0;
    if (opt.awin) {
        // As the window's run does after the download: table and totals, column widths, HTML.
        try {
            const NetworkInfo& awin = networkInfo(Network::Awin);
            std::printf("answer: %.1f MiB (%s); measurer: %s\n", mib(std::filesystem::file_size(opt.input)),
                        opt.input.c_str(), measurerName);
            ResultTable table;
            LineList summary;
            HttpClient idHttp1;
            ReportContext ctx{.appDir = appDir,
                              .settings = {},
                              .regional = {.decimalSeparator = ","},
                              .table = table,
                              .summary = summary,
                              .measurer = measurer,
                              .idHttp1 = idHttp1,
                              .saveAccount = {},
                              .progress = {}};
            AwinReading reading;
            phases.run("import", [&] { reading = importAwinFile(table, opt.input, ","); });
            phases.run("autosize", [&] { AutoSizeColumns(table, 40, measurer); });
            phases.run("totals", [&] { addAwinTotals(ctx, reading); });
            ensureFolder(appDir / awin.folder);
            phases.run("html", [&] {
                AtomicFile html(appDir / awin.htmlFile, 0644, Durability::Streamed);
                GridToHtmlFile(table, html);
                html.commit();
            });
            std::printf("rows: %d; html: %.1f MiB; totals: ", table.rowCount(),
                        mib(std::filesystem::file_size(appDir / awin.htmlFile)));
            for (std::size_t i = 0; i < summary.lines.size(); ++i)
                std::printf("%s%s", i > 0 ? " | " : "", summary.lines[i].c_str());
            std::printf("\n");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s\n", e.what());
            if (!opt.keep) std::filesystem::remove_all(appDir);
            return 1;
        }
        std::printf("result engine_ms=%.1f engine_peak_mib=%.1f run_ms=%.1f run_peak_mib=%.1f html_replace_ms=0.0\n",
                    phases.engineMs(), phases.enginePeak(), phases.runMs(), phases.runPeak());
        if (opt.keep) std::printf("files kept in %s\n", appDir.c_str());
        else std::filesystem::remove_all(appDir);
        return 0;
    }
    try {
        std::filesystem::path report = opt.input;
        std::string source = opt.input;
        if (opt.lines >= 1) {
            // The generated report is what the service would send; it reaches
            // the program through a download.
            report = appDir / "generated.csv";
            std::string text;
            appendReport(text, opt.lines);
            std::ofstream(report, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
            opt.download = opt.url.empty();
            source = "generated";
        }
        std::optional<bench::ReportServerProcess> server;
        std::string baseUrl = opt.url;
        if (opt.download) {
            server.emplace(self.string(), std::filesystem::absolute(report).string(), opt.chunked);
            baseUrl = server->baseUrl();
        }
        std::filesystem::path csv = report;
        if (!baseUrl.empty()) {
            downloadReport(phases, baseUrl, appDir);
            csv = appDir / networkInfo(Network::Superclix).csvFile;
            source += " via " + baseUrl;
        }
        server.reset();
        std::printf("report: %.1f MiB (%s); measurer: %s\n", mib(std::filesystem::file_size(csv)), source.c_str(),
                    measurerName);

        // FillGridFromSuperclixCsv in its two steps, timed apart.
        ResultTable table;
        phases.run("import", [&] { importReportFile(table, csv, networkInfo(Network::Superclix).shape); });
        phases.run("autosize", [&] { AutoSizeColumns(table, 40, measurer); });

        LineList summary;
        HttpClient idHttp1;
        ReportContext ctx{.appDir = appDir,
                          .settings = {},
                          .regional = {.decimalSeparator = ","},
                          .table = table,
                          .summary = summary,
                          .measurer = measurer,
                          .idHttp1 = idHttp1,
                          .saveAccount = {},
                          .progress = {}};
        phases.run("totals", [&] { AddSuperclixTotals(ctx); });

        ensureFolder(appDir / kReportsFolder);
        ensureFolder(appDir / networkInfo(Network::Superclix).folder);
        const auto writeHtml = [&] {
            AtomicFile html(appDir / networkInfo(Network::Superclix).htmlFile, 0644, Durability::Streamed);
            GridToHtmlFile(table, html);
            html.commit();
        };
        phases.run("html", writeHtml);
        // In the window the previous run's HTML is always there to replace;
        // not part of the engine's figure, which starts from an empty folder.
        if (opt.replaceHtml)
            phases.run(
                "html again",
                [&] {
                    const auto start = std::chrono::steady_clock::now();
                    writeHtml();
                    htmlReplaceMs =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                },
                false);
        std::printf("rows: %d; html: %.1f MiB; totals: ", table.rowCount(),
                    mib(std::filesystem::file_size(appDir / networkInfo(Network::Superclix).htmlFile)));
        for (std::size_t i = 3; i < summary.lines.size(); ++i)
            std::printf("%s%s", i > 3 ? " | " : "", summary.lines[i].c_str());
        std::printf("\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        if (!opt.keep) std::filesystem::remove_all(appDir);
        return 1;
    }

    // Each phase starts its peak afresh, which resets ru_maxrss too; the
    // largest phase peak is the pipeline's peak.
    std::printf("result engine_ms=%.1f engine_peak_mib=%.1f run_ms=%.1f run_peak_mib=%.1f html_replace_ms=%.1f\n",
                phases.engineMs(), phases.enginePeak(), phases.runMs() - htmlReplaceMs, phases.runPeak(),
                htmlReplaceMs);
    if (opt.keep) std::printf("files kept in %s\n", appDir.c_str());
    else std::filesystem::remove_all(appDir);
    return 0;
}
