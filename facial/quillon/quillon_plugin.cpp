// The Quillon library the host loads by path. Its callbacks live in the operators' library, linked
// whole; the host finds them by name (exports.map lists them).
