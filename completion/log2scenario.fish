# fish completion for log2scenario: generated from its table of options by generate_completions
# (cmake --build --preset debug --target completions); do not edit.
complete -c log2scenario -f
complete -c log2scenario -s c -x -k -a '(__fish_complete_directories; for f in (commandline -ct)*.tml (commandline -ct)*.toml; echo $f; end)' -d 'the device configuration (default config.tml)'
complete -c log2scenario -s f -r -F -d 'the traffic log: a file, plain or gzip, or - for standard input'
complete -c log2scenario -s o -l output-dir -x -a '(__fish_complete_directories)' -d 'the folder the outputs go to (it must exist; default: the current folder)'
complete -c log2scenario -s j -l threads -x -d 'the number of threads from 1 to 64, or 0 for the processors the run may use, at most 8 (default: LOG2SCENARIO_THREADS, else 0)'
complete -c log2scenario -l any-layout -d 'read the layouts other firmware writes: 46 fields and more, quoted fields as one'
complete -c log2scenario -l check -d 'list every malformed line and the configuration'\''s faults; write nothing'
complete -c log2scenario -l skip-bad-lines -d 'pass over malformed lines instead of ending the run'
complete -c log2scenario -l json -d 'print the outcome as one JSON object'
complete -c log2scenario -s q -l quiet -d 'write nothing on standard error'
complete -c log2scenario -s h -l help -d 'the usage text; on a terminal, a line more names the other options'
complete -c log2scenario -l version -d 'the program'\''s version'
