// tavelin-devbackend: the local backend of development and tests.
//
//   tavelin-devbackend --data DIR [--port P] [--key K]
//                      [--cert C --cert-key K [--tls-port P]] [--no-http] [--ready-file F]
//
// Serves HTTP on 127.0.0.1:P (8787 by default; 0 picks a free port) and, with
// a certificate, HTTPS on --tls-port (P + 1 by default). Its key is the
// build's client key unless --key names another. --ready-file receives the
// addresses ("http=..." and "https=..." lines) once the ports are bound.
#include <httplib.h>
#include <signal.h>

#include <build_settings.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "common/convert.h"
#include "common/text.h"

namespace {

constexpr const char* HOST = "127.0.0.1";

struct options {
    std::string data;
    int port = 8787;
    std::optional<int> tls_port;
    std::string key = tavelin::build::supabase_key;
    std::string cert, cert_key, ready_file;
    bool http = true;
};

[[noreturn]] void usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "tavelin-devbackend : " << problem << "\n";
    std::cerr << "usage : tavelin-devbackend --data DOSSIER [--port P] [--key CLE] "
                 "[--cert CERT.pem --cert-key CLE.pem [--tls-port P]] [--no-http] [--ready-file FICHIER]\n";
    std::exit(2);
}

int port_value(const std::string& text) {
    auto n = tavelin::common::parse_int(text);
    if (!n || *n < 0 || *n > 65535) usage("port invalide : " + text);
    return static_cast<int>(*n);
}

options parse(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage("valeur manquante après " + a);
            return argv[++i];
        };
        if (a == "--data") o.data = value();
        else if (a == "--port") o.port = port_value(value());
        else if (a == "--tls-port") o.tls_port = port_value(value());
        else if (a == "--key") o.key = value();
        else if (a == "--cert") o.cert = value();
        else if (a == "--cert-key") o.cert_key = value();
        else if (a == "--ready-file") o.ready_file = value();
        else if (a == "--no-http") o.http = false;
        else if (a == "-h" || a == "--help") usage("");
        else usage("option inconnue : " + a);
    }
    if (o.data.empty()) usage("--data est obligatoire");
    if (o.key.empty()) usage("la clé ne peut pas être vide");
    if (o.cert.empty() != o.cert_key.empty()) usage("--cert et --cert-key vont ensemble");
    if (!o.http && o.cert.empty()) usage("--no-http demande un certificat");
    return o;
}

// Binds the server; the port actually bound.
int bind(httplib::Server& server, int port) {
    int bound = port == 0 ? server.bind_to_any_port(HOST) : (server.bind_to_port(HOST, port) ? port : -1);
    if (bound <= 0) {
        std::cerr << "tavelin-devbackend : port " << port << " indisponible sur " << HOST << "\n";
        std::exit(1);
    }
    return bound;
}

}  // namespace

int main(int argc, char** argv) {
    options o = parse(argc, argv);
    std::filesystem::create_directories(o.data);

    // SIGINT and SIGTERM are awaited by the main thread, which stops the
    // servers; the serving threads never see them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    std::unique_ptr<tavelin::devbackend::backend> api;
    try {
        api = std::make_unique<tavelin::devbackend::backend>(o.data, o.key);
    } catch (const std::exception& e) {
        std::cerr << "tavelin-devbackend : " << e.what() << "\n";
        return 1;
    }

    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::string ready;
    if (o.http) {
        auto server = std::make_unique<httplib::Server>();
        int port = bind(*server, o.port);
        std::string base = std::string("http://") + HOST + ":" + std::to_string(port);
        api->install(*server, base);
        ready += "http=" + base + "\n";
        servers.push_back(std::move(server));
    }
    if (!o.cert.empty()) {
        auto server = std::make_unique<httplib::SSLServer>(o.cert.c_str(), o.cert_key.c_str());
        if (!server->is_valid()) {
            std::cerr << "tavelin-devbackend : certificat ou clé illisible (" << o.cert << ", " << o.cert_key << ")\n";
            return 1;
        }
        int port = bind(*server, o.tls_port.value_or(o.port == 0 ? 0 : o.port + 1));
        // The certificate names localhost: clients verify the host name.
        std::string base = "https://localhost:" + std::to_string(port);
        api->install(*server, base);
        ready += "https=" + base + "\n";
        servers.push_back(std::move(server));
    }

    std::cout << ready << std::flush;
    if (!o.ready_file.empty()) {
        std::string tmp = o.ready_file + ".tmp";
        std::ofstream(tmp) << ready;
        std::filesystem::rename(tmp, o.ready_file);
    }

    std::vector<std::thread> threads;
    for (auto& server : servers) threads.emplace_back([&server] { server->listen_after_bind(); });
    int signal = 0;
    sigwait(&stop_signals, &signal);
    for (auto& server : servers) server->stop();
    for (auto& t : threads) t.join();
    return 0;
}
