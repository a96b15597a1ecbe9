# Scenario "loopback": the client namespace has only its loopback interface.
scenario_up() {
  :
}
