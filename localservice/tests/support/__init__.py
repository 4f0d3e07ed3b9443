"""Helpers shared by the local service's tests: the service itself and the clients of its servers."""
