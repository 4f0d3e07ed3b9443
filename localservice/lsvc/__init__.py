"""Local stand-in of the online services: web API and storage on loopback."""
