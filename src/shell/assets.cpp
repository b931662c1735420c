/*
 * Answers requests for the web interface's embedded files. A request path is normalized, looked up
 * in a table of brotli-compressed entries, decompressed, and given a content type from its suffix
 * or its first bytes. serve_asset tries the path, then path.html, then path/index.html, then
 * index.html, and answers 500 only when all four fail. Table paths carry a leading slash that
 * normalized request paths lack.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <array>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"

namespace quorvel::shell {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path) {
    for (const EmbeddedAsset& a : table) {
        // "app.js" matches only the entry "/app.js"; the size check lets the comparison skip the
        // slash.
        if (a.path.size() == path.size() + 1 && a.path.front() == '/' && a.path.substr(1) == path) {
            return &a;
        }
    }
    return nullptr;
}

// Looks the path up and decompresses it; a value that does not decompress counts as missing.
std::optional<std::string> load(AssetTable table, std::string_view path) {
    const EmbeddedAsset* a = find_asset(table, path);
    if (a == nullptr) return std::nullopt;
    return brotli_decompress(a->compressed);
}

}  // namespace

std::optional<std::string> brotli_decompress(std::span<const uint8_t> data) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (st == nullptr) return std::nullopt;
    std::string out;
    size_t avail_in = data.size();
    const uint8_t* next_in = data.data();
    // Output comes out in 16 KiB pieces; each pass appends what the decoder wrote, which is
    // buf.size() minus what is left in avail_out.
    std::array<uint8_t, 16384> buf{};
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The loop runs while the decoder asks for more room; a need for more input or an error ends
    // it and is rejected below.
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        size_t avail_out = buf.size();
        uint8_t* next_out = buf.data();
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
    }
    BrotliDecoderDestroyInstance(st);
    // Success with input left over means bytes trail the stream, so that fails too; the decoder
    // state is already destroyed on both paths.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

std::string asset_request_path(std::string_view request_path) {
    std::string_view p = request_path;
    // The query and fragment are cut before decoding, so an encoded %3F stays part of the name.
    // Example: "/docs/?x=1" becomes "/docs/", then "/docs", then "docs"; a bare "/" ends empty and
    // becomes "index.html".
    size_t cut = p.find_first_of("?#");
    if (cut != std::string_view::npos) p = p.substr(0, cut);
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string decoded = percent_decode(p);
    if (decoded.empty()) return "index.html";
    if (decoded.front() == '/') decoded.erase(0, 1);
    return decoded;
}

std::string content_type_for(std::string_view path, std::string_view body) {
    struct Kind {
        std::string_view suffix;
        std::string_view type;
    };
    // Module scripts need a JavaScript type or the web view refuses to run them.
    static constexpr Kind kKinds[] = {
        {".html", "text/html"},       {".htm", "text/html"},     {".js", "text/javascript"},
        {".mjs", "text/javascript"},  {".css", "text/css"},      {".json", "application/json"},
        {".map", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},   {".gif", "image/gif"},
        {".webp", "image/webp"},      {".ico", "image/x-icon"},  {".woff2", "font/woff2"},
        {".woff", "font/woff"},       {".ttf", "font/ttf"},      {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    };
    // Matching is case-sensitive, so "LOGO.PNG" falls through to sniffing.
    for (const Kind& k : kKinds) {
        if (ends_with(path, k.suffix)) return std::string(k.type);
    }
    // Sniffing reads only the first 64 bytes and skips leading whitespace, so a page that opens
    // with a newline before <!DOCTYPE still counts as HTML.
    std::string_view head = body.substr(0, 64);
    size_t start = head.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos) head = head.substr(start);
    if (head.starts_with("<!DOCTYPE") || head.starts_with("<!doctype") ||
        head.starts_with("<html")) {
        return "text/html";
    }
    if (head.starts_with("<svg") || head.starts_with("<?xml")) return "image/svg+xml";
    if (head.starts_with("\x89PNG")) return "image/png";
    if (head.starts_with("wOF2")) return "font/woff2";
    return "application/octet-stream";
}

AssetResponse serve_asset(AssetTable table, std::string_view request_path,
                          std::string_view origin) {
    auto logger = log::get("shell");
    std::string path = asset_request_path(request_path);
    // found_path follows whichever fallback gave the body, so the type matches the file actually
    // served; e.g. "about" served from "about.html" gets text/html.
    std::string found_path = path;
    std::optional<std::string> body = load(table, path);
    if (!body) {
        std::string html = path + ".html";
        logger->debug("Asset `{}` not found; fallback to {}", path, html);
        body = load(table, html);
        found_path = html;
    }
    if (!body) {
        std::string index = path + "/index.html";
        logger->debug("Asset `{}` not found; fallback to {}", path, index);
        body = load(table, index);
        found_path = index;
    }
    // Any path that names no file gets index.html with status 200.
    if (!body) {
        logger->debug("Asset `{}` not found; fallback to index.html", path);
        body = load(table, "index.html");
        found_path = "index.html";
    }
    AssetResponse r;
    // Only here, with index.html also missing, does the answer fail; it has no
    // Access-Control-Allow-Origin header.
    if (!body) {
        std::string error = fmt::format("asset not found: {} (and no index.html)", path);
        logger->error("{}", error);
        r.status = 500;
        r.content_type = "text/plain";
        r.body = std::move(error);
        return r;
    }
    r.content_type = content_type_for(found_path, *body);
    r.body = std::move(*body);
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    return r;
}

}  // namespace quorvel::shell
