# A one-folder HTTPS server for the tool-chain check: serves the working folder with the
# certificate server.pem (key server.key) found there, on a free loopback port it prints first.
# It sends Content-Length and closes properly, which curl over Schannel under Wine needs.
import http.server, ssl, sys
server = http.server.HTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain("server.pem", "server.key")
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
