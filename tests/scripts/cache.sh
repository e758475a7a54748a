# shellcheck shell=bash
# The cache folder and make_once live in scripts/cache.sh, beside the product's
# build and packaging, which use them too; this keeps the older path working.
# shellcheck source=scripts/cache.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cache.sh"
