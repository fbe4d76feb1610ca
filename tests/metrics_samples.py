#!/usr/bin/python3
# Reads the Prometheus text format on standard input with prometheus_client's own parser and prints each
# sample as NAME{label="value",...} VALUE, labels in name order, one per line (for tests/cli_status_test).
import sys

from prometheus_client.parser import text_string_to_metric_families

for family in text_string_to_metric_families(sys.stdin.read()):
    for sample in family.samples:
        labels = ",".join('%s="%s"' % (k, v) for k, v in sorted(sample.labels.items()))
        print("%s{%s} %r" % (sample.name, labels, sample.value))
