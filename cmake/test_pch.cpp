// The precompiled header that every test program reuses is built with this file.
