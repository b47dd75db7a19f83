// SPDX-License-Identifier: GPL-3.0-or-later
// export_bench --input REPORT --out FILE
//
// Loads REPORT (a stored Superclix report) into the table as the window
// does, then writes it as the export writes the sheet "Bericht" (.xlsx) or
// the CSV (.csv), by FILE's extension, with the same cell types and
// formats. Times the writing only, prints "seconds: N" and the peak memory,
// and leaves FILE.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/BenchMemory.h"
#include "export/CsvExport.h"
#include "export/XlsxExport.h"
#include "report/Import.h"

using namespace zelminor;

int main(int argc, char** argv) {
    std::filesystem::path input, out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--input") input = argv[i + 1];
        else if (a == "--out") out = argv[i + 1];
    }
    if (input.empty() || out.empty()) {
        std::fprintf(stderr, "usage: %s --input REPORT --out FILE.xlsx|FILE.csv\n", argv[0]);
        return 2;
    }
    const NetworkInfo& superclix = networkInfo(Network::Superclix);
    ResultTable table;
    importReportFile(table, input, superclix.shape);
    const ReportCells cells(table, &superclix, RegionalSettings{","});
    const double before = bench::currentMiB();
    const auto start = std::chrono::steady_clock::now();
    if (out.extension() == ".csv") writeReportCsv(out, table, cells);
    else writeReportSheetXlsx(out, table, cells);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds: %.3f\n", s);
    std::printf("peak_mib: %.1f\n", bench::peakMiB());
    std::printf("before_mib: %.1f\n", before);
    return 0;
}
