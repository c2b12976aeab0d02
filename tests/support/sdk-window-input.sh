# Shell helper for the demo and the end-to-end test: finds the account SDK's windows over a running
# sample client and works them the way a player does, with real pointer and key events (xdotool,
# through the X server's test extension). Source it, then:
#   sdk_client_pid FOLDER [SECONDS]       the sample client's process (SELKAClient, or
#                                         SELKAClient.exe under Wine) running in FOLDER (waits
#                                         up to SECONDS for it, default 10; 0 looks once)
#   sdk_wait_window PID KIND [SECONDS]    waits for a shown window of that kind, prints its id
#   sdk_wait_gone PID KIND [SECONDS]      waits until no window of that kind is shown
#   sdk_log_in_on_phone_page PID PHONE CODE_COMMAND
#                                         types the phone, asks for the code, types the code
#                                         CODE_COMMAND prints, ticks the agreement box and logs in
#   sdk_log_in_on_account_page PID ACCOUNT PASSWORD [PICTURE]
#                                         opens the login window's account page, types the account
#                                         and the password, ticks the agreement box (PICTURE: a
#                                         screenshot of the filled page) and presses 登录
# KIND is "login" (BaseLoginDialog or AutoLoginDialog: square, 320 to 399 pixels a side, as the
# SDK sizes them from the game window's height) or "payment" (PayDialog: 400 x 400). Those are
# sizes at 96 dots per inch; Qt scales the windows with the display's resolution. The SDK's windows
# carry no titles of their own ("Form"), so they are told apart by their size.

# The display's dots per inch (xdpyinfo), 96 when it cannot be read; asked once.
sdk_display_dpi() {
    if [ -z "${SDK_DISPLAY_DPI:-}" ]; then
        SDK_DISPLAY_DPI="$(xdpyinfo 2>/dev/null | sed -n 's/^ *resolution: *\([0-9]*\)x.*/\1/p' | head -n 1)"
        SDK_DISPLAY_DPI="${SDK_DISPLAY_DPI:-96}"
    fi
    echo "$SDK_DISPLAY_DPI"
}

# Whether a window of WIDTH x HEIGHT is one of KIND.
sdk_window_is() {
    local side=$(($2 * 96 / $(sdk_display_dpi)))
    [ "$2" -eq "$3" ] || return 1
    case "$1" in
    login) [ "$side" -ge 319 ] && [ "$side" -lt 399 ] ;;
    payment) [ "$side" -ge 399 ] && [ "$side" -le 401 ] ;;
    *) return 1 ;;
    esac
}

# Runs COMMAND every tenth of a second until it succeeds, for up to SECONDS (0: once).
sdk_poll() {
    local seconds="$1" i
    shift
    for i in $(seq 0 $((seconds * 10))); do
        [ "$i" -eq 0 ] || sleep 0.1
        "$@" && return 0
    done
    return 1
}

sdk_client_pid_now() {
    local window pid
    # The X11 client by its name. The Windows one under Wine by its window's title, through the
    # process id Wine puts on the window: Wine names a process after its command line, which the
    # launcher makes the launch key alone.
    for pid in $(pgrep -x SELKAClient || true) $(
        for window in $(xdotool search --name '^Selka Online \(sample client\)$' 2>/dev/null); do
            xdotool getwindowpid "$window" 2>/dev/null || true
        done
    ); do
        if [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$1" ]; then
            echo "$pid"
            return 0
        fi
    done
    return 1
}

sdk_client_pid() {
    sdk_poll "${2:-10}" sdk_client_pid_now "$(cd "$1" && pwd -P)"
}

# The id of a shown window of PID with the size of KIND, if there is one now.
sdk_window_now() {
    local window WIDTH HEIGHT X Y SCREEN WINDOW
    sdk_display_dpi >/dev/null
    for window in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        # A window may go between the search and the question.
        WIDTH=0
        HEIGHT=0
        eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)" || continue
        if sdk_window_is "$2" "$WIDTH" "$HEIGHT"; then
            echo "$window"
            return 0
        fi
    done
    return 1
}

sdk_window_gone() {
    ! sdk_window_now "$1" "$2" >/dev/null
}

sdk_wait_window() {
    sdk_poll "${3:-30}" sdk_window_now "$1" "$2"
}

sdk_wait_gone() {
    sdk_poll "${3:-30}" sdk_window_gone "$1" "$2"
}

# A click at X Y inside WINDOW. The pointer moves there first: without a window manager the
# keyboard follows the pointer.
sdk_click() {
    xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 click 1 sleep 0.2
}

# Replaces the text of the line edit that has the keyboard with TEXT, typed key by key.
sdk_replace_text() {
    xdotool key --clearmodifiers ctrl+a BackSpace
    xdotool type --delay 40 "$1"
}

# Places on the login window's account page (AccountLoginWidget laid over the phone page), in
# thousandths of the window's side from its top-left corner.
SDK_ACCOUNT_LOGIN_BUTTON="725 898" # accountLoginButton "账号登录" on the phone page
SDK_ACCOUNT_FIELD="419 326"        # accountEidt
SDK_PASSWORD_FIELD="419 482"       # passwordEdit
SDK_AGREEMENT_BOX="111 799"        # the agreement widget's checkButton
SDK_LOGIN_BUTTON="497 683"         # loginButton "登录" of the account page
# On the phone page (the login window's first page).
SDK_PHONE_FIELD="500 313"          # phoneEdit
SDK_CODE_FIELD="300 472"           # codeEdit
SDK_SEND_CODE_BUTTON="722 472"     # sendCodeButton "发送验证码"
SDK_PHONE_LOGIN_BUTTON="497 683"   # loginButton "登录/注册"

# A click at a place (thousandths, as above) of the square WINDOW.
sdk_click_at() {
    local WIDTH=0 HEIGHT=0 X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    sdk_click "$1" $(($2 * WIDTH / 1000)) $(($3 * HEIGHT / 1000))
}

sdk_log_in_on_account_page() {
    local pid="$1" account="$2" password="$3" picture="${4:-}" window
    window="$(sdk_wait_window "$pid" login 30)" || return 1
    # shellcheck disable=SC2086 # the places are "x y" pairs
    {
        sdk_click_at "$window" $SDK_ACCOUNT_LOGIN_BUTTON
        sdk_click_at "$window" $SDK_ACCOUNT_FIELD
        sdk_replace_text "$account"
        sdk_click_at "$window" $SDK_PASSWORD_FIELD
        sdk_replace_text "$password"
        sdk_click_at "$window" $SDK_AGREEMENT_BOX
        [ -z "$picture" ] || import -window root "$picture" 2>/dev/null || true
        sdk_click_at "$window" $SDK_LOGIN_BUTTON
    }
}

# The phone page: types PHONE, presses 发送验证码, runs CODE_COMMAND until it prints the code the
# service sent (up to 20 s), types it, ticks the agreement box and presses 登录/注册.
sdk_log_in_on_phone_page() {
    local pid="$1" phone="$2" code_command="$3" window code="" i
    window="$(sdk_wait_window "$pid" login 30)" || return 1
    # shellcheck disable=SC2086 # the places are "x y" pairs
    {
        sdk_click_at "$window" $SDK_PHONE_FIELD
        sdk_replace_text "$phone"
        sdk_click_at "$window" $SDK_SEND_CODE_BUTTON
        for i in $(seq 1 200); do
            code="$(eval "$code_command")" && [ -n "$code" ] && break
            sleep 0.1
        done
        [ -n "$code" ] || return 1
        sdk_click_at "$window" $SDK_CODE_FIELD
        sdk_replace_text "$code"
        sdk_click_at "$window" $SDK_AGREEMENT_BOX
        sdk_click_at "$window" $SDK_PHONE_LOGIN_BUTTON
    }
}
