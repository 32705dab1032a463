"""The error of a parameter the model refuses. Only the standard library here: the C++ core imports
this module while the package is still being imported."""


class ModelError(ValueError):
    """A parameter the model refuses, raised when the parameter is given (to Model(), by an
    assignment or by update()), or by a step (run()) for a value that only the step can refuse.

    parameter names it ('threshold', 'death_age' or 'separator') and value is what was given;
    both are None for an error of a step. The message names both and ends with the message the
    window's error box shows, for example:
    "threshold='0,5' is refused (separator '.'). '0,5' is not a valid floating point value."
    Nothing in the model changed.
    """

    def __init__(self, message, parameter=None, value=None):
        super().__init__(message)
        self.parameter = parameter
        self.value = value

    def __reduce__(self):
        # A pickled error keeps its parameter and value (an exception pickles its args alone).
        return type(self), (*self.args[:1], self.parameter, self.value)


# Shown, documented and pickled as the package's own.
ModelError.__module__ = "orvendale"
