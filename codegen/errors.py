"""The generator's one refusal: a fault of the description or of the generator's own tables."""


class DescriptionError(Exception):
    """Reported by generate.py under `description error:`, with exit status 1 (no traceback)."""
