#!/usr/bin/env bash
# Snakemake's view of Slurm job $1 (sbatch --parsable output): success, running or failed.
state=$(sacct -j "${1%%;*}" -X -n -o State 2>/dev/null | awk 'NR == 1 { print $1 }')
case $state in
  COMPLETED) echo success ;;
  "" | PENDING | CONFIGURING | RUNNING | COMPLETING | REQUEUED | RESIZING | SUSPENDED) echo running ;;
  *) echo failed ;;
esac
