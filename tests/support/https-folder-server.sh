# Shell helper for scripts that need a folder served over HTTPS on the loopback host (the demo,
# the benchmarks). Source it, then:
#   start_https_folder_server WORKDIR ROOT CERTDIR [EXTRA_SERVER_CONFIG]
# starts nginx with CERTDIR/server.pem and server.key (made by make-test-certs.sh), serving ROOT
# on a free port, and sets PORT and NGINX_PID; stop_https_folder_server ends it.

start_https_folder_server() {
    local work="$1" root="$2" certs="$3" extra="${4:-}"
    local nginx
    nginx="$(command -v nginx || echo /usr/sbin/nginx)"
    mkdir -p "$work"
    PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    {
        # As root, nginx would hand the workers to "nobody", who may not read a private folder.
        [ "$(id -u)" -eq 0 ] && echo "user root;"
        cat <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  access_log $work/access.log;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  types { text/html html; application/zip zip; }
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$PORT ssl;
    server_name localhost;
    ssl_certificate $certs/server.pem;
    ssl_certificate_key $certs/server.key;
    root $root;
    $extra
  }
}
CONF
    } > "$work/nginx.conf"
    "$nginx" -p "$work/" -c "$work/nginx.conf" -e "$work/error.log" &
    NGINX_PID=$!
    local _
    for _ in $(seq 1 200); do
        (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && return 0
        kill -0 "$NGINX_PID" 2>/dev/null || break
        sleep 0.05
    done
    echo "nginx did not start:" >&2
    cat "$work/error.log" >&2
    return 1
}

stop_https_folder_server() {
    if [ -n "${NGINX_PID:-}" ]; then
        kill "$NGINX_PID" 2>/dev/null || true
        wait "$NGINX_PID" 2>/dev/null || true
        NGINX_PID=""
    fi
}
