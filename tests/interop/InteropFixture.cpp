// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/interop/InteropFixture.h"

#include "report/AdcellReport.h"
#include "report/Network.h"
#include "report/SuperclixReport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ExpectError.h"

namespace zelminor::test {

namespace {

const std::filesystem::path kCerts = ZELMINOR_TEST_CERT_DIR;

// Binds to the loopback address only, so the test sites cannot be reached from other machines.
std::string listen(unsigned short port, bool tls) {
    return "    listen 127.0.0.1:" + std::to_string(port) + (tls ? " ssl" : "") + ";\n";
}

// The key defaults to "server" because the expired certificate is used with the same key as the
// valid one. nginx refuses to start if a certificate and its key do not belong together.
std::string certificate(const std::string& name, const std::string& key = "server") {
    return "    ssl_certificate \"" + (kCerts / (name + ".pem")).string() + "\";\n"
           "    ssl_certificate_key \"" + (kCerts / (key + ".key")).string() + "\";\n";
}

// A location that serves the service's file from below its prefix.
std::string below(const std::string& prefix, const std::string& directives) {
    // The rewrite strips the prefix, so /gzip/a.csv is looked up as /a.csv. With break the request
    // stays in this location and keeps its directives; last would search again and end up in the
    // plain location.
    return "    location /" + prefix + "/ { " + directives + " rewrite ^/" + prefix + "(/.*)$ $1 break; }\n";
}

std::string serviceLocations(unsigned short upstream) {
    const std::string up = "http://127.0.0.1:" + std::to_string(upstream);
    std::string s = "    location / { }\n";
    // With SSI on, the final length is not known beforehand, so nginx drops Content-Length and
    // sends chunks to an HTTP/1.1 client.
    s += below("chunked", "ssi on; ssi_types *;");
    // The upstream answers HTTP/1.0 without a length; without chunked
    // encoding towards us the body can only end with the connection.
    s += "    location /close/ { proxy_pass " + up + "/; proxy_http_version 1.0; chunked_transfer_encoding off; }\n";
    s += below("cookie", "add_header Set-Cookie \"session=abc; Path=/\";");
    s += below("utf8", "charset utf-8; charset_types *;");
    s += below("cp1252", "charset windows-1252; charset_types *;");
    // Sends the file with .gz appended, whether or not the request accepts gzip, so that file has
    // to exist in compressed form.
    s += below("gzip", "gzip_static always;");
    s += "    location /stall/ { echo_sleep 10; echo late; }\n";
    // The flush sends the header and the first bytes before the ten seconds begin, which puts the
    // pause inside the body; in /stall/ it comes before any output.
    s += "    location /stall-body/ { echo -n \"Nummer;\"; echo_flush; echo_sleep 10; echo late; }\n";
    s += "    location /status/301/ { return 301 /moved; }\n";
    s += "    location /status/302/ { return 302 /moved; }\n";
    s += "    location /status/401/ { return 401; }\n";
    s += "    location /status/403/ { deny all; }\n";
    s += "    location /status/404/ { }\n";  // nothing is served there
    s += "    location /status/500/ { return 500; }\n";
    // Without a path after the port, proxy_pass forwards the URI unchanged, so it meets
    // /status/502/ on the upstream. The 444 there closes the connection without an answer, which
    // nginx reports as 502.
    s += "    location /status/502/ { proxy_pass " + up + "; }\n";  // the upstream hangs up
    s += "    location /status/204/ { return 204; }\n";
    return s;
}

std::string interopSites(const std::vector<unsigned short>& ports, const std::filesystem::path&) {
    // The ports are indexed by the enumerators of Site, so the order must be the same in both;
    // at() throws if the list is too short.
    auto port = [&](Site s) { return ports.at(static_cast<std::size_t>(s)); };
    const unsigned short upstream = port(Site::Upstream10);
    std::string c;
    c += "  server {\n" + listen(port(Site::Http), false) + serviceLocations(upstream) + "  }\n";
    c += "  server {\n" + listen(port(Site::Https), true) + certificate("server") + serviceLocations(upstream) +
         "  }\n";
    c += "  server {\n" + listen(upstream, false) +
         "    location / { ssi on; ssi_types *; }\n"
         "    location /status/502/ { return 444; }\n  }\n";
    // nginx closes the connection after each answer here, and at the next site after one idle
    // second, so a client that keeps connections has to cope with both.
    c += "  server {\n" + listen(port(Site::OneRequestEach), false) + "    keepalive_requests 1;\n  }\n";
    c += "  server {\n" + listen(port(Site::ShortKeepalive), false) + "    keepalive_timeout 1s;\n  }\n";
    c += "  server {\n" + listen(port(Site::Tls12Only), true) + certificate("server") +
         "    ssl_protocols TLSv1.2;\n  }\n";
    c += "  server {\n" + listen(port(Site::Tls13Only), true) + certificate("server") +
         "    ssl_protocols TLSv1.3;\n  }\n";
    c += "  server {\n" + listen(port(Site::ExpiredCert), true) + certificate("expired") + "  }\n";
    c += "  server {\n" + listen(port(Site::WrongHostCert), true) + certificate("other", "other") + "  }\n";
    return c;
}

// Must agree with the listen() calls above that pass true; a TLS site missing from this list would
// be given an http address by url().
bool isTls(Site site) {
    return site == Site::Https || site == Site::Tls12Only || site == Site::Tls13Only || site == Site::ExpiredCert ||
           site == Site::WrongHostCert;
}

}  // namespace

HttpOptions trustingTestCa() {
    HttpOptions options;
    options.extraCaFile = LocalHttpServer::caFile();
    return options;
}

// One nginx serves all sites, with a port for each enumerator before Count.
InteropTest::InteropTest() : nginx(static_cast<std::size_t>(Site::Count), interopSites) {
    ctx.settings.http = http;
    ctx.regional.decimalSeparator = ",";
}

std::string InteropTest::url(Site site, const std::string& prefix) const {
    // The prefix is appended as it is, so it has to be empty or begin with a slash, such as
    // "/gzip".
    return std::string(isTls(site) ? "https" : "http") + "://127.0.0.1:" +
           std::to_string(nginx.port(static_cast<std::size_t>(site))) + prefix;
}

void InteropTest::serve(const std::string& file, const std::string& bytes) const {
    // The name is given without a prefix: the rewrites strip theirs, so one file serves several
    // variants.
    writeBytes(nginx.www() / file, bytes);
}

std::string InteropTest::runSuperclix(Site site, const std::string& prefix) {
    // Set anew on each run, so one test can send the same context to several sites in turn.
    ctx.settings.superclixBaseUrl = url(site, prefix);
    return errorOf([&] { LoadSuperclixReport(ctx, {"4711", "geheim", "2013-06-01", "2013-06-30"}); });
}

std::string InteropTest::runAdcell(Site site, const std::string& prefix) {
    ctx.settings.adcellBaseUrl = url(site, prefix);
    return errorOf([&] { LoadAdcellReport(ctx, {"partner", "geheim", "2013-06-05", "2013-06-30"}); });
}

std::vector<AccessLogEntry> InteropTest::requestsAt(Site site, std::size_t atLeast) const {
    // The sites share one nginx, so the port is what tells their requests apart.
    return nginx.accessLog(atLeast, nginx.port(static_cast<std::size_t>(site)));
}

// The file name comes from networkInfo(), so the path follows the program's own table instead of
// repeating it.
std::filesystem::path InteropTest::superclixCsv() const { return appDir / networkInfo(Network::Superclix).csvFile; }
std::filesystem::path InteropTest::adcellCsv() const { return appDir / networkInfo(Network::Adcell).csvFile; }

}  // namespace zelminor::test
