#!/bin/sh
# The deployment checks, after scripts/package.sh: the packages with Debian's tools, the
# metrics through a real node exporter, the example alert rules through promtool, and the
# playbook through a real ansible-playbook.
# Each runs on its own; the last line counts them.
# Usage: test/deploy/run.sh   (as root)
cd "$(dirname "$0")/../.."
passed=0
failed=0
for check in "test/deploy/packages.sh" "test/deploy/node_exporter.py build/noqt/vornex-cli" \
  "promtool test rules test/deploy/vornex-alerts.test.yml" "test/deploy/ansible.sh"; do
  echo "=== $check"
  start=$(date +%s)
  # shellcheck disable=SC2086
  if $check; then passed=$((passed + 1)); verdict=passed; else failed=$((failed + 1)); verdict=FAILED; fi
  echo "=== $check: $verdict in $(($(date +%s) - start)) s"
done
echo "deploy: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
