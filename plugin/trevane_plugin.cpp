// The plug-in library the host loads by path. Its callbacks live in the shell library, linked whole;
// the host finds them by name (exports.map lists them).
