#!/usr/bin/env python3
"""A stand-in for the marketing service on 127.0.0.1, for trying content
units in the running game: every placement gets one dialog unit whose page
has a text field and its own close link. Other API calls get an empty
answer.

    tools/marketingserver/serve.py [--port 8765] [--transition MQ_DIALOG|MQ_MODAL]
"""
import argparse
import http.server
import json

PAGE = """<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; font: 20px sans-serif; color: #fff;
             background: linear-gradient(#2a6bb0, #163d66); }
main { padding: 36px 40px; }
h1 { margin: 0 0 16px; font-size: 34px; }
input { font: 20px sans-serif; width: 320px; padding: 6px; }
a { color: #ffd45c; }
</style></head><body><main>
<h1>More puzzles</h1>
<p>Placement: <b id="placement">?</b></p>
<p>Your name: <input id="name" placeholder="type here" autofocus></p>
<p><a href="mq://dismiss?callback=close">Close from the page</a></p>
</main><script>
window.Marquee = { nativeAPI: { callback: function (c, r, e) {
  if (c === "ctx" && r) document.getElementById("placement").textContent = r.placement;
} } };
location.href = "mq://loadContext?callback=ctx";
</script></body></html>"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8765)
    parser.add_argument("--transition", default="MQ_DIALOG")
    args = parser.parse_args()
    base = "http://127.0.0.1:%d" % args.port

    class Handler(http.server.BaseHTTPRequestHandler):
        def answer(self, body, kind):
            data = body.encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            path, _, query = self.path.partition("?")
            if path == "/page":
                self.answer(PAGE, "text/html")
            elif path == "/v3/publisher/content/":
                placement = ""
                for pair in query.split("&"):
                    key, _, value = pair.partition("=")
                    if key == "placement_id":
                        placement = value
                unit = {"url": base + "/page", "transition": args.transition,
                        "context": {"placement": placement},
                        "frame": {"MQ_LANDSCAPE": {"x": 212, "y": 134, "w": 600, "h": 500},
                                  "MQ_PORTRAIT": {"x": 84, "y": 262, "w": 600, "h": 500}}}
                self.answer(json.dumps({"response": unit}), "application/json")
            else:
                self.answer(json.dumps({"response": {}}), "application/json")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    print("marketing stand-in on %s" % base, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
