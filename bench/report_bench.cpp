// report_bench LINES [--fixed-measurer] [--chunked] [--keep]
//
// Runs the Superclix pipeline on a generated report of LINES lines and
// prints the wall time and the peak resident memory of each phase, and how
// far that peak rose above the memory in use when the phase began:
// download into the report file (from a scripted server on 127.0.0.1, when
// built with the tests; --chunked sends the body in 16 KiB chunks instead of
// with a Content-Length), import, column sizing, totals, HTML. The report is
// deterministic, so runs can be compared.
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
#include <string>
#include <vector>

#include "report/AutoSize.h"
#include "report/HtmlExport.h"
#include "report/Import.h"
#include "report/ReportBody.h"
#include "report/ReportContext.h"
#include "report/ReportPaths.h"
#include "report/SuperclixReport.h"
#include "text/TextFile.h"

#ifdef ZELMINOR_BENCH_WITH_SERVER
#include "tests/support/ChunkedAnswer.h"
#include "tests/support/LocalHttpServer.h"
#endif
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
    static const char* const kPrograms[] = {
        "Gartenm\xF6" "bel M\xFC" "ller", "B\xE4" "ckerei S\xFC\xDF", "Stra\xDF" "enbahn-Shop",
        "Kaffee & Co", "\"\xD6ko; Natur\"", "Fahrradh\xE4ndler", "Reiseb\xFC" "ro Sonne", "Buchladen",
    };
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
    void run(const char* name, F&& work) {
        resetPeak();
        const double before = currentMiB();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double peak = peakMiB();
        std::printf("%-10s %9.1f ms   peak %7.1f MiB (+%6.1f)   after %7.1f MiB\n", name, ms, peak, peak - before,
                    currentMiB());
        std::fflush(stdout);
        if (std::strcmp(name, "generate") != 0) {
            total_ += ms;
            pipelinePeak_ = std::max(pipelinePeak_, peak);
        }
    }
    double total() const { return total_; }
    double pipelinePeak() const { return pipelinePeak_; }

private:
    double total_ = 0;
    double pipelinePeak_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    long lines = 0;
    bool fixedMeasurer = false, keep = false, chunked = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fixed-measurer") == 0) fixedMeasurer = true;
        else if (std::strcmp(argv[i], "--chunked") == 0) chunked = true;
        else if (std::strcmp(argv[i], "--keep") == 0) keep = true;
        else lines = std::strtol(argv[i], nullptr, 10);
    }
    if (lines < 1) {
        std::fprintf(stderr, "usage: %s LINES [--fixed-measurer] [--chunked] [--keep]\n", argv[0]);
        return 2;
    }

    std::string folderTemplate = (std::filesystem::temp_directory_path() / "zelminor-bench-XXXXXX").string();
    if (!mkdtemp(folderTemplate.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path appDir = folderTemplate;

#ifdef ZELMINOR_BENCH_WITH_UI
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::unique_ptr<TextMeasurer> gridMeasurer;
    if (fixedMeasurer)
        gridMeasurer = std::make_unique<FixedWidthMeasurer>();
    else
        gridMeasurer = std::make_unique<GridMeasurer>(programFont());
    const TextMeasurer& measurer = *gridMeasurer;
    const char* measurerName = fixedMeasurer ? "fixed width" : "grid font";
#else
    (void)fixedMeasurer;
    const FixedWidthMeasurer measurer;
    const char* measurerName = "fixed width";
#endif

    Phases phases;
    try {
        ensureFolder(appDir / paths::kReporting);
        ensureFolder(appDir / paths::kSuperclixFolder);
        const auto csv = appDir / paths::kSuperclixCsv;
#ifdef ZELMINOR_BENCH_WITH_SERVER
        {
            test::LocalHttpServer server;
            test::ScriptedAnswer answer;
            std::size_t reportBytes = 0;
            phases.run("generate", [&] {
                std::string report;
                appendReport(report, lines);
                reportBytes = report.size();
                const std::string type = "Content-Type: text/plain; charset=ISO-8859-1";
                if (chunked) {
                    answer = test::chunkedAnswer(report, 16 * 1024, {type});
                } else {
                    answer.bytes = "HTTP/1.1 200 OK\r\n" + type + "\r\nContent-Length: " +
                                   std::to_string(report.size()) + "\r\nConnection: close\r\n\r\n";
                    answer.bytes += report;
                }
            });
            server.enqueue(std::move(answer));
            answer = {};
            std::printf("report: %ld lines, %.1f MiB from 127.0.0.1 (%s); measurer: %s\n", lines,
                        static_cast<double>(reportBytes) / (1024.0 * 1024.0),
                        chunked ? "chunked" : "Content-Length", measurerName);
            HttpClient client;
            const ReportInputs in{"4711", "geheim", "2013-01-01", "2013-12-31"};
            // As the report does: the body goes into the file while it arrives.
            phases.run("download", [&] {
                ReportFileSink report(csv);
                client.get(superclixUrl(server.baseUrl(), in), report);
                report.commit();
            });
        }
#else
        (void)chunked;
        HttpBody body;
        phases.run("generate", [&] { appendReport(body.bytes, lines); });
        std::printf("report: %ld lines, %.1f MiB from memory (no local server built); measurer: %s\n", lines,
                    static_cast<double>(body.bytes.size()) / (1024.0 * 1024.0), measurerName);
        phases.run("store", [&] {
            storeReportBody(body, csv);
            std::string().swap(body.bytes);
        });
#endif

        // FillGridFromSuperclixCsv in its two steps, timed apart.
        ResultTable table;
        phases.run("import", [&] { importReportFile(table, appDir / paths::kSuperclixCsv, kSuperclixShape); });
        phases.run("autosize", [&] { AutoSizeColumns(table, 40, measurer); });

        LineList summary;
        HttpClient idHttp1;
        ReportContext ctx{.appDir = appDir, .table = table, .summary = summary, .measurer = measurer, .idHttp1 = idHttp1};
        ctx.regional.decimalSeparator = ",";
        phases.run("totals", [&] { AddSuperclixTotals(ctx); });

        phases.run("html", [&] {
            FileLineSink html(appDir / paths::kSuperclixHtml, Durability::Replaceable);
            GridToHtmlTable(table, html);
            html.commit();
        });
        std::printf("html: %.1f MiB; totals: ", static_cast<double>(std::filesystem::file_size(appDir / paths::kSuperclixHtml)) /
                                                    (1024.0 * 1024.0));
        for (std::size_t i = 3; i < summary.lines.size(); ++i) std::printf("%s%s", i > 3 ? " | " : "", summary.lines[i].c_str());
        std::printf("\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        if (!keep) std::filesystem::remove_all(appDir);
        return 1;
    }

    // Each phase starts its peak afresh, which resets ru_maxrss too; the
    // largest phase peak is the pipeline's peak.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("pipeline %.1f ms, peak RSS %.1f MiB (without generate); ru_maxrss at the end %.1f MiB\n",
                phases.total(), phases.pipelinePeak(), static_cast<double>(usage.ru_maxrss) / 1024.0);
    if (keep)
        std::printf("files kept in %s\n", appDir.c_str());
    else
        std::filesystem::remove_all(appDir);
    return 0;
}
