# Scenario "campus-hostile": the "lan" scenario whose campus hosts answer
# with hostile texts. LAB_HOSTILE picks them:
#   markup (the default): the portal's and the API host's page titles are
#     "</title ><script>alert(1)</script>" (an end tag a browser honours,
#     which a title extraction that looks for "</title>" keeps whole), and
#     the logged-in user is "</title><script>alert(1)</script>";
#   control: the titles and the user's online address hold "\r\n", ESC
#     sequences (a screen clear, a colour, a window title) and a BEL.
#
# Exported for tests: the "lan" values with these texts, and LAB_HOSTILE.

# shellcheck source=tests/lab/scenario-lan.sh
source "$LAB_DIR/scenario-lan.sh"
eval "lan_$(declare -f scenario_up)"

# A text as a JSON string literal (control characters as \u escapes).
lab_json_string() { python3 -I -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$1"; }

lan_campus_sites() {
  export LAB_HOSTILE="${LAB_HOSTILE:-markup}"
  local online_ip="$LAB_CLIENT_ADDRESS"
  case "$LAB_HOSTILE" in
    markup)
      export LAB_PORTAL_TITLE='</title ><script>alert(1)</script>'
      export LAB_API_TITLE='</title ><script>alert(1)</script>'
      export LAB_USER_NAME='</title><script>alert(1)</script>'
      ;;
    control)
      export LAB_PORTAL_TITLE=$'Kep\r\nPortal \e[2J\e[31mred\e[0m \e]0;owned\a end'
      export LAB_API_TITLE=$'Kep\r\nAPI \e[2J\e[31mred\e[0m end'
      export LAB_USER_NAME=lab-user
      online_ip=$'192.168.77.10\r\n\e[2Jcleared'
      ;;
    *)
      echo "lab: LAB_HOSTILE is markup or control, not '$LAB_HOSTILE'" >&2
      return 1
      ;;
  esac
  export LAB_ONLINE_IP="$online_ip"
  LAB_USER_REPLY="{\"user_name\": $(lab_json_string "$LAB_USER_NAME"), \"online_ip\": $(lab_json_string "$online_ip"), \"sum_bytes\": 1, \"sum_seconds\": 2}"
  export LAB_USER_REPLY
}

scenario_up() {
  lan_scenario_up
  export LAB_SCENARIO=campus-hostile
  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}
