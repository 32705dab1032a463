// TCell: one square cell of the grid, its state, potential, age and shade, and how it draws itself.
#pragma once

#include <cstdint>

class TCanvas;

class TCell {
public:
    /// A cell with every field zero.
    TCell() = default;
    /// A cell centred at pixel (PositionX, PositionY) with half-edge Size; the rest stays zero.
    TCell(std::int32_t PositionX, std::int32_t PositionY, std::int32_t Size, std::int32_t FillColor);

    /// The cell's potential, 0 to 1 (80-bit extended).
    long double Potential = 0;
    /// StepCount of the step in which the cell last developed.
    std::int32_t BirthStep = 0;
    /// Steps since development, as the last aging pass computed it.
    std::int32_t Age = 0;
    /// Grey level the cell is drawn in; only its low 8 bits reach the picture.
    std::int32_t Shade = 0;

    std::int32_t PositionX() const { return FPositionX; }
    std::int32_t PositionY() const { return FPositionY; }
    std::int32_t Size() const { return FSize; }
    std::int32_t FillColor() const { return FFillColor; }
    /// 0 = undeveloped, 1 = developed; used as a number.
    std::int32_t State() const { return FState; }
    /// Where State lies in the cell, for a view that reads every cell's State in place (a numpy
    /// array over the grid's memory): the field itself, read-only.
    const std::int32_t& StateField() const { return FState; }

    void SetPositionX(std::int32_t Value) { FPositionX = Value; }
    void SetPositionY(std::int32_t Value) { FPositionY = Value; }
    void SetSize(std::int32_t Value) { FSize = Value; }
    void SetFillColor(std::int32_t Value) { FFillColor = Value; }
    void SetState(std::int32_t Value) { FState = Value; }

    /// Paints the cell as a solid square of grey (Shade & 0xFF): pen width 0, brush and pen
    /// colour, then Rectangle(PositionX - Size, PositionY - Size, PositionX + Size, PositionY + Size).
    void Draw(TCanvas& Canvas) const;

private:
    std::int32_t FPositionX = 0;
    std::int32_t FPositionY = 0;
    std::int32_t FSize = 0;
    std::int32_t FFillColor = 0;
    std::int32_t FState = 0;
};
