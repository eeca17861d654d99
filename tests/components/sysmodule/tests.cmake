obrinda_add_tests(components/sysmodule NEEDS Probe)
