#!/usr/bin/env python3
"""A simulated web host: the campus portal (a titled front page and the
user-information call) or the campus API host (a titled page). HTTP/1.0, one
response per connection. Each request's head is logged as one line: the
request line and the header lines joined with " | "."""
import argparse
import http.server


def make_handler(site, title, user_reply, log):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"
        server_version = "lab-" + site

        def do_GET(self):
            head = [self.requestline] + [f"{k}: {v}" for k, v in self.headers.items()]
            log.write(" | ".join(head) + "\n")
            path = self.path.split("?", 1)[0]
            if path == "/":
                self.reply(200, "text/html; charset=utf-8",
                           f"<!doctype html><html><head><title>{title}</title></head>"
                           f"<body><h1>{title}</h1></body></html>")
            elif site == "portal" and path == "/cgi-bin/rad_user_info":
                self.reply(200, "text/plain; charset=utf-8", user_reply)
            else:
                self.reply(404, "text/plain", "not found")

        def reply(self, status, content_type, text):
            body = text.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", required=True, help="ADDRESS:PORT")
    parser.add_argument("--site", choices=["portal", "api"], required=True)
    parser.add_argument("--title", required=True)
    parser.add_argument("--user-reply", default="{}",
                        help="the user-information reply's body (JSON, JSONP or comma-separated)")
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    address, port = args.listen.rsplit(":", 1)
    with open(args.log, "a", buffering=1) as log:
        server = http.server.ThreadingHTTPServer(
            (address, int(port)), make_handler(args.site, args.title, args.user_reply, log))
        server.daemon_threads = True
        open(args.ready, "w").close()
        server.serve_forever()


if __name__ == "__main__":
    main()
