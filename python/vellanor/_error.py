"""The one exception the driver's refusals raise."""


class Error(Exception):
    """What the driver or the file refused: `number` is the driver's error
    number (43: record held by another process), `meaning` says it in words,
    `file` and `table` name what the call was about, and for a data
    corruption (90) `corruption` is its own number."""

    def __init__(self, message, number, meaning, file, table, corruption=0):
        super().__init__(message)
        self.number = number
        self.meaning = meaning
        self.file = file
        self.table = table
        self.corruption = corruption
