// The benchmark's file server: serves the files of one folder over HTTP on 127.0.0.1, each read once into
// memory on its first request so that disk reads are not part of what is timed.
//   bench_downloader_server FOLDER PORT_FILE
// Writes the port it listens on to PORT_FILE; stops when its standard input closes (the benchmark went
// away) or after an hour at most.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bench_downloader_server FOLDER PORT_FILE\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::mutex mutex;
    std::map<std::string, std::string> cache;

    httplib::Server server;
    server.Get(R"(/([A-Za-z0-9_.-]+))", [&](const httplib::Request& request, httplib::Response& response) {
        const std::string name = request.matches[1];
        const std::string* body = nullptr;
        {
            std::lock_guard lock(mutex);
            auto it = cache.find(name);
            if (it == cache.end()) {
                std::ifstream in(folder + "/" + name, std::ios::binary);
                if (!in) {
                    response.status = 404;
                    return;
                }
                std::ostringstream bytes;
                bytes << in.rdbuf();
                it = cache.emplace(name, bytes.str()).first;
            }
            body = &it->second;  // map nodes stay put; entries are never removed
        }
        response.set_content_provider(body->size(), "application/octet-stream",
                                      [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          return sink.write(body->data() + offset, length);
                                      });
    });

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "cannot listen on 127.0.0.1\n";
        return 1;
    }
    // Either ends the server; the process then exits without unwinding, so neither thread outlives it.
    std::thread([&server] {
        for (std::string line; std::getline(std::cin, line);) {
        }
        server.stop();
    }).detach();
    std::thread([&server] {
        std::this_thread::sleep_for(std::chrono::hours(1));
        server.stop();
    }).detach();
    {
        // Renamed into place, so the benchmark never reads half a number.
        const std::string temp = std::string(argv[2]) + ".tmp";
        std::ofstream(temp) << port << '\n';
        std::rename(temp.c_str(), argv[2]);
    }
    server.listen_after_bind();
    std::_Exit(0);
}
